// Time texts, epoch formatting and nice time steps. Epochs are UTC seconds.
#pragma once

// Current time in epoch seconds.
double gx_now();

// Parses "2024-01-31T12:00:00.5", "2024-01-31 12:00:00", "2024-01-31",
// "2024/031 12:00" (day of year), "2024/01/31 12:00:00" and plain epoch numbers,
// with an optional trailing "Z". Returns 0, or -1 when the text is not a time.
int gx_str2epoch(const char* text, double* epoch);

// Formats an epoch with strftime codes in UTC, plus
//   %s  milliseconds, three digits
//   %G  the date "YYYY-MM-DD"
//   %T  "HH:MM:SS" (as strftime)
// Returns a malloc'ed text the caller frees.
char* gx_epoch2str(double epoch, const char* format);

// Chooses a step from 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min, 1, 2, 3,
// 6, 12 h, 1, 2, 5, 10, 15 days, 1, 2, 3, 6 months (as 30.44 days) and years in
// 1-2-5 steps, the smallest giving at most maxincs steps over t0..t1. Stores
// the first multiple of the step at or after min(t0, t1) in nstart and the
// step (> 0) in ninc. Returns 0, or -1 for an unusable range.
int gx_nice_time_steps(double t0, double t1, int maxincs, double* nstart, double* ninc);
