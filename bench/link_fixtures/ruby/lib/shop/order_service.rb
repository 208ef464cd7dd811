require_relative 'order'

module Shop
  class OrderService
    def initialize
      @placed = {}
    end

    def place(customer, prices)
      order = Order.new(customer)
      prices.each { |p| order.add(p) }
      @placed[customer] = order
    end

    def find(customer)
      @placed.fetch(customer) { raise ArgumentError, "no order for #{customer.inspect}" }
    end
  end
end
