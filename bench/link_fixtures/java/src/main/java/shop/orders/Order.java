package shop.orders;

import java.util.ArrayList;
import java.util.List;

public class Order {
    private final String customer;
    private final List<Double> prices = new ArrayList<>();

    public Order(String customer) {
        this.customer = customer;
    }

    public Order add(double price) {
        prices.add(price);
        return this;
    }

    public Order add(double price, int quantity) {
        for (int i = 0; i < quantity; i++) {
            add(price);
        }
        return this;
    }

    public double total() {
        return total(0.0);
    }

    public double total(double discount) {
        double sum = 0;
        for (double p : prices) {
            sum += p;
        }
        return Math.round((sum - discount) * 100) / 100.0;
    }

    public String customer() {
        return customer;
    }
}
