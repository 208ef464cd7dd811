package orders

import "testing"

func TestTotalRoundsToCents(t *testing.T) {
	o := New("ada").Add("pen", 0.1).Add("pen", 0.2)
	if got := o.Total(); got != 0.3 {
		t.Fatalf("total %v", got)
	}
}
