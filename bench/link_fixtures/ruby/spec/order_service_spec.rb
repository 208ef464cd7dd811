require_relative '../lib/shop/order_service'

RSpec.describe Shop::OrderService do
  it 'totals a placed order with the discount' do
    svc = Shop::OrderService.new
    order = svc.place('ada', [10, 20])
    expect(order.total).to eq(27.0)
    expect(svc.find('ada').to_s).to eq('ada: 27.0')
  end
end
