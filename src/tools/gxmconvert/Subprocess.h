// Runs a program with a fixed argument vector (no shell) and collects its output.
#pragma once

#include <string>
#include <vector>

// Runs argv[0] found on PATH with the arguments, in `workdir` when not empty,
// standard input closed, standard error inherited. Returns 0 and the output,
// or -1 with a message in the error register.
int run_program(const std::vector<std::string>& argv, const std::string& workdir, std::string* output);
