from shop import views
from shop.services import OrderService


def test_checkout_totals_the_lines():
    answer = views.checkout("ada", [("tea", 2.5), ("cake", 4.0)])
    assert answer["total"] == 6.5


def test_placed_order_is_found():
    svc = OrderService()
    order = svc.place("bob", [("tea", 2.5)])
    assert svc.find("bob") is order
    assert order.total() == 2.5
