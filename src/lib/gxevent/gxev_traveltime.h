// Approximate teleseismic P travel times, for predicted arrival times of
// stations and for the sample database's computed arrivals.
#pragma once

// P travel time in seconds for an epicentral distance in degrees and a source
// depth in km, or -1 beyond 100 degrees (no direct P). Surface-focus times are
// interpolated linearly in a table of 18 distances that follows the iasp91 P
// curve to within a few seconds; depth shortens the time by the vertical
// slowness of the ray times the depth. Good for display, not for location.
double gxev_p_traveltime(double delta_deg, double depth_km);
