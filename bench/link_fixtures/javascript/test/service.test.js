'use strict';

const assert = require('assert');
const { place, invoice } = require('../lib/service');
const { computeTax } = require('../lib/tax');

assert.strictEqual(computeTax(10), 2);
const order = place('ada', [['tea', 2.5], ['cake', 4]]);
assert.strictEqual(invoice(order).gross, 7.8);
