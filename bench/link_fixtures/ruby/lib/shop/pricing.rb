module Shop
  # Prices with the house discount; mixed into anything with line prices.
  module Pricing
    DISCOUNT = 0.1

    def discounted(amount)
      (amount * (1 - DISCOUNT)).round(2)
    end

    def price
      discounted(subtotal)
    end
  end
end
