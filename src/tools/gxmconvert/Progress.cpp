#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

Progress::Progress(std::string stage) : stage_(std::move(stage)), tty_(::isatty(STDERR_FILENO) != 0) {}

Progress::~Progress() { done(); }

void Progress::update(double fraction) {
    const int percent = int(std::clamp(fraction, 0.0, 1.0) * 100.0);
    // On a terminal the line is rewritten in place; in a log, every tenth step.
    if (percent == shown_ || (!tty_ && percent / 10 == shown_ / 10 && shown_ >= 0)) return;
    shown_ = percent;
    std::fprintf(stderr, tty_ ? "\rgxmconvert: %s %3d%%" : "gxmconvert: %s %3d%%\n", stage_.c_str(), percent);
    std::fflush(stderr);
}

void Progress::done() {
    if (finished_) return;
    finished_ = true;
    if (shown_ < 100) update(1.0);
    if (tty_) std::fputc('\n', stderr);
}
