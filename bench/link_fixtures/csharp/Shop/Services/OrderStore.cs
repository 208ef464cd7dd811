using System.Collections.Generic;
using System.Linq;
using Shop.Models;

namespace Shop.Services
{
    public class OrderStore
    {
        private readonly Dictionary<int, Order> _orders = new Dictionary<int, Order>();
        private int _next = 1;

        public Order Place(string customer, params decimal[] prices)
        {
            var order = new Order(_next++, customer);
            foreach (var p in prices)
            {
                order.Add(p);
            }
            _orders[order.Id] = order;
            return order;
        }

        public Order Find(int id) => _orders.TryGetValue(id, out var order) ? order : null;

        public Order Find(string customer) => _orders.Values.FirstOrDefault(o => o.Customer == customer);
    }
}
