package controllers

import (
	"fmt"

	"example.com/shop/services"
)

var svc = services.NewService()

func Checkout(customer string, prices map[string]float64) string {
	order := svc.Place(customer, prices)
	total := order.Total()
	return fmt.Sprintf("%s: %.2f (%d)", customer, total, int64(svc.Box()))
}

func Receipt(customer string) string {
	if o := svc.Find(customer); o != nil {
		return fmt.Sprintf("%.2f", o.Total())
	}
	return "no order"
}
