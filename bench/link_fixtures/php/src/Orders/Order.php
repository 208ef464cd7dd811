<?php

namespace Shop\Orders;

class Order
{
    /** @var float[] */
    private array $prices = [];

    public function __construct(private string $customer)
    {
    }

    public function add(float $price): self
    {
        $this->prices[] = $price;
        return $this;
    }

    public function total(): float
    {
        return round(array_sum($this->prices), 2);
    }

    public function customer(): string
    {
        return $this->customer;
    }
}
