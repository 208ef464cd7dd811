mod orders;
mod paths;
mod services;

use services::OrderService;

fn main() {
    let mut service = OrderService::new();
    let order = service.place("ada", &[2.5, 4.0]);
    println!("{}: {:.2}", order.customer, order.total());
    println!("{}", paths::strip_prefix("/shop/orders", "/shop"));
}
