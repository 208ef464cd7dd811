'use strict';

const { round2 } = require('./tax');

class Order {
  constructor(customer) {
    this.customer = customer;
    this.lines = [];
  }

  add(sku, price, quantity = 1) {
    this.lines.push({ sku, price, quantity });
    return this;
  }

  subtotal() {
    return round2(this.lines.reduce((sum, l) => sum + l.price * l.quantity, 0));
  }
}

module.exports = Order;
