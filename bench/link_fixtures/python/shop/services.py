from .orders import Order


class OrderService:
    def __init__(self):
        self._orders = {}

    def place(self, customer: str, items) -> Order:
        order = Order(customer)
        for sku, price in items:
            order.add(sku, price)
        self._orders[customer] = order
        return order

    def find(self, customer: str):
        return self._orders.get(customer)
