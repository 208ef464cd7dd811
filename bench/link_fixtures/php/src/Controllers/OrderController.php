<?php

namespace Shop\Controllers;

use Shop\Orders\OrderRepository;
use Shop\Services\OrderService;

class OrderController
{
    private OrderRepository $orders;

    public function __construct(private OrderService $service)
    {
        $this->orders = $service;
    }

    public function checkout(string $customer, array $prices): string
    {
        $order = $this->service->place($customer, $prices);
        return sprintf('%s: %.2f', $customer, $order->total());
    }

    public function receipt(string $customer): string
    {
        $order = $this->orders->find($customer);
        return $order === null ? 'no order' : sprintf('%.2f', $order->total());
    }
}
