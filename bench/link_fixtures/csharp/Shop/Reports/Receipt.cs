namespace Shop.Reports
{
    // Sees Order, its extensions and the store only through the project's
    // global usings.
    public static class Receipt
    {
        public static string Print(Ledger ledger, int id)
        {
            Order order = ledger.Place("receipt", 1m);
            return order.Describe() + " / " + order.Total(0.5m);
        }
    }
}
