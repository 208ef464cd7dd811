'use strict';

const { computeTax, round2 } = require('./tax');
const Order = require('./order');
const utils = require('./tax');

function place(customer, items) {
  const order = new Order(customer);
  for (const [sku, price] of items) order.add(sku, price);
  return order;
}

function invoice(order) {
  const net = order.subtotal();
  const tax = computeTax(net);
  return { net, tax, gross: round2(net + tax), flat: computeTax(10), rounded: utils.round2(net) };
}

module.exports = { place, invoice };
