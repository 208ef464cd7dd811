package shop;

import shop.controllers.OrderController;
import shop.orders.Order;
import shop.services.OrderService;

public class OrderControllerTest {
    public void checkoutTotalsThePrices() {
        OrderController controller = new OrderController(new OrderService());
        assertEquals("ada: 6.5", controller.checkout("ada", 2.5, 4.0));
    }

    public void urgentOrdersPayTheFee() {
        Order order = new OrderService().placeUrgent("bob");
        assertEquals("5.0", String.valueOf(order.total()));
    }

    private static void assertEquals(String want, String got) {
        if (!want.equals(got)) {
            throw new AssertionError(want + " != " + got);
        }
    }
}
