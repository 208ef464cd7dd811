require_relative 'pricing'

module Shop
  class Order
    include Pricing

    attr_reader :customer, :prices

    def initialize(customer)
      @customer = customer
      @prices = []
    end

    def add(price)
      prices << price
      self
    end

    def subtotal
      prices.sum
    end

    def total
      price.round(2)
    end

    def to_s
      "#{customer}: #{total}"
    end
  end
end
