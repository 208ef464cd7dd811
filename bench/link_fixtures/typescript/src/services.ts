import { Order } from './orders';

export class OrderService {
  private readonly orders = new Map<string, Order>();

  place(customer: string, items: Array<[string, number]>): Order {
    const order = new Order(customer);
    for (const [sku, price] of items) order.add(sku, price);
    this.orders.set(customer, order);
    return order;
  }

  find(customer: string): Order | undefined {
    return this.orders.get(customer);
  }
}
