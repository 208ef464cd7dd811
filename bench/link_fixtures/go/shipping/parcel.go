// Package shipping sizes parcels.
package shipping

type Rect struct {
	W, H int
}

func (r Rect) Area() int { return r.W * r.H }

// Sizer is anything with a footprint.
type Sizer interface {
	Area() int
}

func Footprint(s Sizer) int { return s.Area() }

func area(w, h int) int {
	return (Rect{w, h}).Area()
}

func SmallestBox() int {
	return area(2, 3) + (Rect{2, 3}).Area()
}
