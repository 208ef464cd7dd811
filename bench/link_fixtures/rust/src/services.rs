use std::collections::HashMap;

use crate::orders::Order;

pub struct OrderService {
    placed: HashMap<String, Order>,
}

impl OrderService {
    pub fn new() -> Self {
        OrderService { placed: HashMap::new() }
    }

    pub fn place(&mut self, customer: &str, prices: &[f64]) -> Order {
        let mut order = Order::new(customer);
        for p in prices {
            order.add(*p);
        }
        self.placed.insert(customer.to_string(), order.clone());
        order
    }

    pub fn find(&self, customer: &str) -> Option<&Order> {
        self.placed.get(customer)
    }
}
