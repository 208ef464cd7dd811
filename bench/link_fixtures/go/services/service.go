package services

import (
	"example.com/shop/orders"
	"example.com/shop/shipping"
)

type Service struct {
	placed map[string]*orders.Order
}

func NewService() *Service {
	return &Service{placed: map[string]*orders.Order{}}
}

func (s *Service) Place(customer string, prices map[string]float64) *orders.Order {
	o := orders.New(customer)
	for sku, p := range prices {
		o.Add(sku, p)
	}
	s.placed[customer] = o
	return o
}

func (s *Service) Find(customer string) *orders.Order {
	return s.placed[customer]
}

func (s *Service) Box() int {
	return shipping.Footprint(shipping.Rect{W: 2, H: 3})
}
