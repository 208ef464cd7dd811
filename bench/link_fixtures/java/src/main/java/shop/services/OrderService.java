package shop.services;

import java.util.HashMap;
import java.util.Map;
import shop.orders.Order;
import shop.orders.PriorityOrder;

public class OrderService {
    private final Map<String, Order> placed = new HashMap<>();

    public Order place(String customer, double... prices) {
        Order order = new Order(customer);
        for (double p : prices) {
            order.add(p);
        }
        placed.put(customer, order);
        return order;
    }

    public Order placeUrgent(String customer) {
        Order order = new PriorityOrder(customer);
        placed.put(customer, order);
        return order;
    }

    public Order find(String customer) {
        return placed.get(customer);
    }
}
