import { OrderService } from '@shop/services';

const service = new OrderService();

export function checkout(customer: string, items: Array<[string, number]>) {
  const order = service.place(customer, items);
  return { customer, total: order.total() };
}

export function receipt(customer: string): string {
  const order = service.find(customer);
  return order ? `${customer}: ${order.total().toFixed(2)}` : 'no order';
}
