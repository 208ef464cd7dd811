from shop.orders import Order


def test_total_rounds_to_cents():
    order = Order("ada").add("pen", 0.1, 3)
    assert order.total() == 0.3
