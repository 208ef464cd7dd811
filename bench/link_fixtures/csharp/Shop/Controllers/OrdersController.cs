using Shop.Models;
using Shop.Services;

namespace Shop.Controllers
{
    public class OrdersController
    {
        private readonly OrderStore _store;

        public OrdersController(OrderStore store)
        {
            _store = store;
        }

        public string Checkout(string customer, params decimal[] prices)
        {
            var order = _store.Place(customer, prices);
            return order.Describe();
        }

        public string Get(int id)
        {
            Order order = _store.Find(id);
            return order == null ? "no order" : order.Total().ToString("0.00");
        }
    }
}
