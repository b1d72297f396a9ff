/*
 * Keeps two separate stores of formatted text for each thread. Pending errors pile up until
 * gx_clear_register empties them, and reading them removes nothing. Complaints are echoed at once
 * unless the thread is quiet, and logged until gx_take_complaints drains them. Both kinds get
 * their text from vformat.
 */
#include "gx_error.h"

#include <cstdarg>
#include <cstdio>
#include <deque>

namespace {

constexpr size_t kMaxComplaints = 1000;

struct Register {
    std::vector<GxErrorMessage> pending;
    std::deque<std::string> complaints;
    bool quiet = false;
};

Register& reg()
{
    // Built on a thread's first use and touched by that thread alone, so no lock is needed.
    thread_local Register r;
    return r;
}

std::string vformat(const char* format, va_list args)
{
    if (!format)
        return std::string();
    // Measuring consumes a va_list, so the first pass runs on a copy and args stays fresh for the
    // second.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return std::string();
    std::string text(static_cast<size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

}  // namespace

int gx_register_error(int flag, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    reg().pending.push_back({flag, vformat(format, args)});
    va_end(args);
    return -1;
}

void gx_complain(int flag, const char* format, ...)
{
    (void)flag;
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    Register& r = reg();
    if (!r.quiet) {
        std::fputs(text.c_str(), stderr);
        if (text.empty() || text.back() != '\n')
            std::fputc('\n', stderr);
    }
    r.complaints.push_back(std::move(text));
    // Quiet complaints are logged too; the 1001st entry pushes out the oldest.
    if (r.complaints.size() > kMaxComplaints)
        r.complaints.pop_front();
}

void gx_clear_register(int flag)
{
    Register& r = reg();
    if (flag == 1) {
        for (const GxErrorMessage& m : r.pending)
            std::fputs(m.text.c_str(), stderr);
    }
    r.pending.clear();
}

const std::vector<GxErrorMessage>& gx_pending_errors()
{
    // A live reference: later registering or clearing on this thread changes it.
    return reg().pending;
}

std::string gx_error_text()
{
    std::string all;
    for (const GxErrorMessage& m : reg().pending)
        all += m.text;
    return all;
}

std::vector<std::string> gx_take_complaints()
{
    Register& r = reg();
    std::vector<std::string> out(r.complaints.begin(), r.complaints.end());
    r.complaints.clear();
    return out;
}

void gx_set_complaints_quiet(bool quiet)
{
    reg().quiet = quiet;
}
