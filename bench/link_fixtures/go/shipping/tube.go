package shipping

// Tube is a round parcel: its footprint is its square base.
type Tube struct {
	D int
}

func (t Tube) Area() int { return t.D * t.D }

func TubeFootprint(d int) int {
	return Footprint(Tube{d})
}

// Crate is the box tubes ship in.
func Crate() int {
	return (Rect{2, 3}).Area()
}
