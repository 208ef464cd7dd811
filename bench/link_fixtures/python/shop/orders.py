from dataclasses import dataclass, field


@dataclass
class Line:
    sku: str
    price: float
    quantity: int = 1

    def amount(self) -> float:
        return self.price * self.quantity


@dataclass
class Order:
    customer: str
    lines: list = field(default_factory=list)

    def add(self, sku: str, price: float, quantity: int = 1) -> "Order":
        self.lines.append(Line(sku, price, quantity))
        return self

    def total(self) -> float:
        return round(sum(line.amount() for line in self.lines), 2)
