// Why a file cannot be written where it was asked for: what a program says
// after "cannot write PATH: ", so a user knows which directory to make or fix.
#pragma once

#include <string>

// "no directory D", "D is not a directory", "the directory D is not
// writable", or an empty text when the directory looks fine (the reason is
// then the writer's own).
std::string gx_write_obstacle(const std::string& path);
