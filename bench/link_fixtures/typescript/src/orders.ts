export interface Line {
  sku: string;
  price: number;
  quantity: number;
}

export class Order {
  readonly lines: Line[] = [];

  constructor(readonly customer: string) {}

  add(sku: string, price: number, quantity = 1): Order {
    this.lines.push({ sku, price, quantity });
    return this;
  }

  total(): number {
    return this.lines.reduce((sum, l) => sum + l.price * l.quantity, 0);
  }
}
