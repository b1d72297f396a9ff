// Time texts, epoch formatting and nice time steps. Epochs are UTC seconds.
// The accepted texts and format codes are listed in docs/time-formats.md.
#pragma once

// Current time in epoch seconds.
double gx_now();

// Parses "2024-01-31T12:00:00.5", "2024-01-31 12:00:00", "2024-01-31",
// "2024/031 12:00" (day of year), "2024/01/31 12:00:00" and plain epoch numbers,
// with an optional trailing "Z". Surrounding blanks are ignored; anything else
// (trailing junk, month 13, 31 April, hour 24, ...) is not a time. Returns 0, or
// -1 when the text is not a time or an argument is null (nothing registered:
// callers word their own message).
int gx_str2epoch(const char* text, double* epoch);

// Formats an epoch with strftime codes in UTC (C-locale names), plus
//   %s  milliseconds, three digits
//   %G  the date "YYYY-MM-DD"
//   %T  "HH:MM:SS" (as strftime)
// The epoch is first rounded to the nearest millisecond, so all fields agree
// (59.9996 prints as 00:01:00 and milliseconds 000). A null format gives "".
// A non-finite epoch, or one beyond +-1e14 s, prints as the number itself.
// Returns a malloc'ed text the caller frees.
char* gx_epoch2str(double epoch, const char* format);

// Chooses a step from 1-2-5 fractions of a second (1e-9 up to 0.5 s), 1, 2, 5,
// 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min, 1, 2, 3, 6, 12 h, 1, 2, 5, 10, 15 days,
// 1, 2, 3, 6 months and years in 1-2-5 steps: the smallest whose step count
// |t1 - t0| / step is at most maxincs (maxincs < 1 counts as 1). Steps too fine
// for the precision of the times are skipped.
//
// Months and years are whole days (30, 61, 91, 183 days; 365, 730, 1826, ...
// days for 1, 2, 5, ... years), so every step of a day or more falls on
// midnight UTC. nstart receives the first step time at or after min(t0, t1):
// for seconds to days the first multiple of the step; for months and years the
// first start of a month (year) whose number is a multiple of N, or, when that
// lies past max(t0, t1), the first step at or after min(t0, t1) counted back
// from it. ninc receives the step (> 0).
// Returns 0, or -1 for a non-finite range, a range too long for any step
// (beyond about 1e308 s) or a null pointer.
int gx_nice_time_steps(double t0, double t1, int maxincs, double* nstart, double* ninc);
