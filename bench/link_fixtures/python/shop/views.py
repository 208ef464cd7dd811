from .services import OrderService

service = OrderService()


def checkout(customer, items):
    order = service.place(customer, items)
    return {"customer": customer, "total": order.total()}


def receipt(customer):
    order = service.find(customer)
    if order is None:
        return "no order"
    return f"{customer}: {order.total():.2f}"
