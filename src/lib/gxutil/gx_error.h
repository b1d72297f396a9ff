// Error register: pending messages per thread, and immediate complaints.
#pragma once

#include <string>
#include <vector>

// Adds a printf-formatted message to this thread's register. The flag is kept
// with the message (0: ordinary, 1: the caller is about to give up / throw).
// Returns -1 so that callers can write `return gx_register_error(...)`.
int gx_register_error(int flag, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports a message at once (standard error) for code that has no caller to tell:
// callbacks, drawing, event dispatch. The text is also kept in a short per-thread
// log that hosts and tests can read with gx_take_complaints().
void gx_complain(int flag, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Drops the pending messages of this thread. With flag 1 they are first written
// to standard error (an init or constructor is about to throw).
void gx_clear_register(int flag);

struct GxErrorMessage {
    int flag;
    std::string text;
};

// Read-back for hosts and tests.
const std::vector<GxErrorMessage>& gx_pending_errors();
std::string gx_error_text();           // all pending messages joined in order
std::vector<std::string> gx_take_complaints();  // returns and clears the complaint log
void gx_set_complaints_quiet(bool quiet);        // true: do not echo complaints to stderr
