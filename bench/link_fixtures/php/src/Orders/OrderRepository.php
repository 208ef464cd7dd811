<?php

namespace Shop\Orders;

interface OrderRepository
{
    public function save(Order $order): void;

    public function find(string $customer): ?Order;
}
