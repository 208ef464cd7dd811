package shop.controllers;

import shop.orders.Order;
import shop.services.OrderService;

public class OrderController {
    private final OrderService service;

    public OrderController(OrderService service) {
        this.service = service;
    }

    public String checkout(String customer, double... prices) {
        Order order = service.place(customer, prices);
        return customer + ": " + order.total();
    }

    public String receipt(String customer) {
        Order order = service.find(customer);
        if (order == null) {
            return "no order";
        }
        return String.format("%.2f", order.total(1.0)) + " " + customer.length();
    }
}
