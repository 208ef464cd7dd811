<?php

namespace Shop\Tests;

use PHPUnit\Framework\TestCase;
use Shop\Controllers\OrderController;
use Shop\Services\OrderService;

class OrderControllerTest extends TestCase
{
    public function testCheckoutTotalsThePrices(): void
    {
        $controller = new OrderController(new OrderService());
        $this->assertSame('ada: 6.50', $controller->checkout('ada', [2.5, 4.0]));
    }

    public function testReceiptFindsThePlacedOrder(): void
    {
        $service = new OrderService();
        $service->place('bob', [2.5]);
        $this->assertSame('2.50', (new OrderController($service))->receipt('bob'));
    }
}
