using System;
using Shop.Controllers;
using Shop.Services;

namespace Shop
{
    public static class Program
    {
        public static void Main()
        {
            var controller = new OrdersController(new OrderStore());
            Console.WriteLine(controller.Checkout("ada", 2.5m, 4m));
            Console.WriteLine(controller.Get(1));
        }
    }
}
