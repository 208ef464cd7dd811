using System.Collections.Generic;
using System.Linq;

namespace Shop.Models
{
    public class Order
    {
        public int Id { get; }
        public string Customer { get; }
        private readonly List<decimal> _prices = new List<decimal>();

        public Order(int id, string customer)
        {
            Id = id;
            Customer = customer;
        }

        public Order Add(decimal price)
        {
            _prices.Add(price);
            return this;
        }

        public decimal Total() => Total(0m);

        public decimal Total(decimal discount) => _prices.Sum() - discount;
    }

    public static class OrderExtensions
    {
        public static string Describe(this Order order) => $"{order.Customer}: {order.Total():0.00}";
    }
}
