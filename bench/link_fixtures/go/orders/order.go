// Package orders holds what a customer buys.
package orders

import "math"

type Line struct {
	SKU      string
	Price    float64
	Quantity int
}

type Order struct {
	Customer string
	Lines    []Line
}

func New(customer string) *Order {
	return &Order{Customer: customer}
}

func (o *Order) Add(sku string, price float64) *Order {
	o.Lines = append(o.Lines, Line{SKU: sku, Price: price, Quantity: 1})
	return o
}

func (o *Order) Total() float64 {
	sum := 0.0
	for _, l := range o.Lines {
		sum += l.Price * float64(l.Quantity)
	}
	return math.Round(sum*100) / 100
}
