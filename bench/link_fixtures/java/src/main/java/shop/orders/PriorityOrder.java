package shop.orders;

public class PriorityOrder extends Order {
    private final double fee;

    public PriorityOrder(String customer, double fee) {
        super(customer);
        this.fee = fee;
    }

    public PriorityOrder(String customer) {
        this(customer, 5.0);
    }

    @Override
    public double total() {
        return super.total() + fee;
    }
}
