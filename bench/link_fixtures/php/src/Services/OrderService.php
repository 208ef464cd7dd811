<?php

namespace Shop\Services;

use Shop\Orders\Order;
use Shop\Orders\OrderRepository;

class OrderService implements OrderRepository
{
    /** @var array<string, Order> */
    private array $placed = [];

    public function place(string $customer, array $prices): Order
    {
        $order = new Order($customer);
        foreach ($prices as $price) {
            $order->add($price);
        }
        $this->save($order);
        return $order;
    }

    public function save(Order $order): void
    {
        $this->placed[$order->customer()] = $order;
    }

    public function find(string $customer): ?Order
    {
        return $this->placed[$customer] ?? null;
    }
}
