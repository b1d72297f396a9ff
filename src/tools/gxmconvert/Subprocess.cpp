/*
 * Starts a child process with its standard output on a pipe, gathers what it prints until end of
 * file, then waits for it and turns its exit status into a result. Exit status 127 serves as the
 * child's signal that the program could not be started.
 */
#include "Subprocess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gx_error.h"

int run_program(const std::vector<std::string>& argv, const std::string& workdir, std::string* output) {
    if (argv.empty()) return gx_register_error(0, "run_program: no program given\n");
    std::vector<char*> args;
    // execvp wants non-const pointers but does not change the strings. They point into argv, which
    // must stay unchanged until the child has been forked.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int fds[2];
    // With O_CLOEXEC both pipe ends close at exec, while the copy that dup2 puts on standard
    // output stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return gx_register_error(0, "run_program: pipe: %s\n", std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return gx_register_error(0, "run_program: fork: %s\n", std::strerror(errno));
    }
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
        ::dup2(fds[1], STDOUT_FILENO);
        // _exit ends the child without flushing stdio buffers copied from the parent, which would
        // otherwise be written twice.
        if (!workdir.empty() && ::chdir(workdir.c_str()) != 0) ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    output->clear();
    char buf[1 << 16];
    // The pipe is drained before waitpid, because a child blocked on a full pipe would never exit.
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output->append(buf, size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    std::string cmd;
    for (const auto& a : argv) cmd += (cmd.empty() ? "" : " ") + a;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return gx_register_error(0, "run_program: cannot run '%s' (is it installed?)\n", argv[0].c_str());
    // A child ended by a signal has no exit status and is reported as -1.
    return gx_register_error(0, "run_program: '%s' failed (status %d)\n", cmd.c_str(),
                             WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}
