using System;
using Shop.Controllers;
using Shop.Services;

namespace Shop.Tests
{
    public class OrdersControllerTests
    {
        public void CheckoutDescribesTheOrder()
        {
            var controller = new OrdersController(new OrderStore());
            Equal("ada: 6.50", controller.Checkout("ada", 2.5m, 4m));
        }

        public void MissingOrderIsReported()
        {
            var controller = new OrdersController(new OrderStore());
            Equal("no order", controller.Get(42));
        }

        private static void Equal(string want, string got)
        {
            if (want != got) throw new Exception($"{want} != {got}");
        }
    }
}
