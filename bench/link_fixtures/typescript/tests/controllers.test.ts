import { checkout } from '@shop/controllers';
import { OrderService } from '../src/services';

export function testCheckoutTotalsTheLines(): void {
  const answer = checkout('ada', [['tea', 2.5], ['cake', 4]]);
  if (answer.total !== 6.5) throw new Error('wrong total');
}

export function testPlacedOrderIsFound(): void {
  const svc = new OrderService();
  const order = svc.place('bob', [['tea', 2.5]]);
  if (svc.find('bob') !== order || order.total() !== 2.5) throw new Error('not found');
}
