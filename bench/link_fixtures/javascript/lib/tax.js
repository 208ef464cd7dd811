'use strict';

const RATE = 0.2;

function round2(value) {
  return Math.round(value * 100) / 100;
}

function computeTax(amount, rate = RATE) {
  return round2(amount * rate);
}

module.exports = { computeTax, round2, RATE };
