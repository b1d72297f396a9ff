// The memory of the benchmark's own process, as the kernel counts it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <type_traits>

// A field of /proc/self/status in kB (VmRSS resident, VmHWM peak resident),
// or -1.
inline long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(k, 0) == 0)
            return std::atol(line.c_str() + k.size());
    return -1;
}

// Runs make() in a child process, so that what it measures starts from the
// same heap and its peak memory is its own, and hands its result (plain
// data) back through a pipe. make may end the child with _exit(1) to fail.
// True when the child finished and its result arrived.
template <class Result, class Make>
bool measureInChild(Make make, Result* out)
{
    static_assert(std::is_trivially_copyable<Result>::value, "a result that a pipe can carry");
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::close(fds[0]);
        const Result r = make();
        const bool sent = ::write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        _exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    const bool ok = ::read(fds[0], out, sizeof *out) == static_cast<ssize_t>(sizeof *out);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
