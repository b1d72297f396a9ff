// Where the ticks of a linear axis fall and how their numbers read. Pure
// functions: no state, no drawing, no allocation.
#pragma once

// Most values a tick set may hold. A caller's increment far below the pixel
// spacing (down to the spacing of doubles) would otherwise ask for billions
// of ticks; the count is clamped instead.
constexpr int VEXKIT_MAX_TICK_VALUES = 10000;

// Size the caller's buffer for vexkit_nice_number must have.
constexpr int VEXKIT_NUMBER_TEXT_SIZE = 256;

// Nice big and small tick values for the axis from `start` to `end` (drawing
// order; end may be below start), `width` pixels long, with big ticks at
// least `minbigwidth` pixels apart (<= 0: width / 10). On entry *incr_big and
// *incr_sml hold preferred increments (0: automatic; the sign is ignored); a
// preferred big increment wins when it is at least the automatic one. On exit
// they hold the increments used, signed in the direction from start to end,
// and the values are start_* + k * incr_* for k = 0 .. n_* - 1. A value
// within a ten-millionth of an increment beyond `end` still counts.
// Returns 1, or 0 (outputs untouched) for an empty or non-finite range or an
// axis too short for one big interval.
int vexkit_get_nice_fvals(double start, double end, double width, double minbigwidth,
                          double* start_big, int* n_big, double* incr_big, double* start_sml,
                          int* n_sml, double* incr_sml);

// Number text of `number` by `format` into `string` (at least
// VEXKIT_NUMBER_TEXT_SIZE bytes):
//   "none"              the empty text
//   "auto"              fixed point, at most 13 significant digits, no
//                       trailing zeros ("2.5", "100", "-0.25")
//   ends in "d"         printf of the number rounded half away from zero to
//                       an int ("%d", "%+05d")
//   anything else       printf of the number as a double ("%.2f", "%g km")
// A format without conversions is printed as it stands ("|", "km", "" ; "%%"
// gives a percent sign). One with conversions must hold exactly one of the
// right kind (flags, width and precision allowed); any other format gives the
// empty text and a complaint. Returns 0.
int vexkit_nice_number(double number, const char* format, char* string);

// 1 when `format` is "none", "auto" or a printf format vexkit_nice_number
// accepts, else 0.
int vexkit_number_format_ok(const char* format);
