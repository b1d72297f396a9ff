// Colour ramps for coding a value such as depth: the perceptually uniform,
// colour-blind-safe viridis and cividis ramps, sampled at 17 points and
// interpolated in between. The classic hue ramp of the depth coding is not
// here: it stays in the coding's own hue and lightness rule.
#pragma once

#include <QColor>

enum VexPalette { VEX_PALETTE_CLASSIC = 0, VEX_PALETTE_VIRIDIS = 1, VEX_PALETTE_CIVIDIS = 2 };

// The palette of a name ("classic", "viridis", "cividis"), or -1.
int vexkit_palette_by_name(const char* name);
// The name of a palette, or "classic" for any other value.
const char* vexkit_palette_name(int palette);

// The colour of a ramp palette at t in 0..1 (clamped; NaN counts as 0).
// The classic palette has no ramp here and gives an invalid colour.
QColor vexkit_palette_color(int palette, double t);
