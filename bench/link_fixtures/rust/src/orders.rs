#[derive(Clone, Debug)]
pub struct Order {
    pub customer: String,
    prices: Vec<f64>,
}

impl Order {
    pub fn new(customer: &str) -> Self {
        Order { customer: customer.to_string(), prices: Vec::new() }
    }

    pub fn add(&mut self, price: f64) -> &mut Self {
        self.prices.push(price);
        self
    }

    pub fn total(&self) -> f64 {
        (self.prices.iter().sum::<f64>() * 100.0).round() / 100.0
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn order_of(prices: &[f64]) -> Order {
        let mut order = Order::new("test");
        for p in prices {
            order.add(*p);
        }
        order
    }

    #[test]
    fn total_rounds_to_cents() {
        assert_eq!(order_of(&[0.1, 0.2]).total(), 0.3);
    }
}
