// File plumbing for the event database: see gxev_fileio.h.
#include "gxev_fileio.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <unistd.h>
#include <vector>

namespace gxev {

namespace {

// State of the test seam, shared by all threads of the process and guarded by its mutex. Until
// set_write_faults() arms it, writes and syncs pass through unchanged and steps are not counted.
struct Seam {
    std::mutex mutex;
    WriteFaults faults;
    int64_t budget = -1;  // bytes still allowed; -1: no limit
    long steps = 0;
    bool armed = false;
};

Seam& seam()
{
    static Seam s;
    return s;
}

// Bytes a write of n may pass through the seam; sets *fail when the write is
// to fail after them.
size_t allowed(size_t n, bool* fail, int* error, bool* kill)
{
    Seam& s = seam();
    std::lock_guard<std::mutex> lock(s.mutex);
    *fail = false;
    if (!s.armed || s.budget < 0)
        return n;
    // With a budget of 10, a first write of 6 passes whole and leaves 4; a second write of 6
    // passes 4 bytes and then fails. A write that uses up the budget exactly still succeeds.
    if (static_cast<uint64_t>(s.budget) >= n) {
        s.budget -= static_cast<int64_t>(n);
        return n;
    }
    const size_t pass = static_cast<size_t>(s.budget);
    // The budget stays at 0, so later non-empty writes fail without passing a byte.
    s.budget = 0;
    *fail = true;
    *error = s.faults.error ? s.faults.error : ENOSPC;
    *kill = s.faults.killInWrite;
    return pass;
}

std::string randomLetters()
{
    {
        Seam& s = seam();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.armed && !s.faults.tempLetters.empty()) {
            std::string l = s.faults.tempLetters;
            // Used once: if that name is taken, the next attempt of create_temp() gets random
            // letters.
            s.faults.tempLetters.clear();
            return l;
        }
    }
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // One generator per thread, so drawing letters needs no lock.
    thread_local std::mt19937_64 rng(std::random_device{}() ^
                                     (static_cast<uint64_t>(::getpid()) << 32));
    std::string l(8, 'a');
    for (char& c : l)
        c = kLetters[rng() % (sizeof kLetters - 1)];
    return l;
}

}  // namespace

void Fd::reset()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// Reads errno, so call it before anything else that may change errno.
std::string errno_text(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

int64_t pread_full(int fd, char* buf, size_t n, uint64_t offset)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, buf + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        // End of file: the count returned is then smaller than n, and 0 when offset is at or past
        // the end.
        if (r == 0)
            break;
        done += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(done);
}

// A failure can leave the first part of the text in the file. For table rows that is a torn last
// line, which cut_torn_tail() removes.
int write_all(int fd, std::string_view text)
{
    bool fail = false, kill = false;
    int error = 0;
    const size_t pass = allowed(text.size(), &fail, &error, &kill);
    size_t done = 0;
    while (done < pass) {
        const ssize_t r = ::write(fd, text.data() + done, pass - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        // Treated as an error, since retrying a write that makes no progress could loop forever.
        if (r == 0) {
            errno = EIO;
            return -1;
        }
        done += static_cast<size_t>(r);
    }
    // Raised after the allowed bytes are written, so the file holds a partly written text, as
    // after a real crash.
    if (kill)
        ::raise(SIGKILL);
    if (fail) {
        errno = error;
        return -1;
    }
    return 0;
}

namespace {

int syncWith(int fd, int (*sync)(int))
{
    {
        Seam& s = seam();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.armed && s.faults.failSync) {
            errno = EIO;
            return -1;
        }
    }
    while (sync(fd) != 0) {
        if (errno != EINTR)
            return -1;
    }
    return 0;
}

}  // namespace

int sync_fd(int fd)
{
    // Data and size are what a reader needs back; the modification time is not.
    return syncWith(fd, ::fdatasync);
}

// Uses fsync on a read-only descriptor of the directory itself; syncing a file does not by itself
// make its name durable.
int sync_dir(const std::string& dir)
{
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return -1;
    return syncWith(fd.get(), ::fsync);
}

// "a/b/NAME" gives "a/b", "/NAME" gives "/" and "NAME" gives ".".
std::string dir_of(const std::string& prefix)
{
    const size_t slash = prefix.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : prefix.substr(0, slash);
}

std::string base_of(const std::string& prefix)
{
    const size_t slash = prefix.rfind('/');
    return slash == std::string::npos ? prefix : prefix.substr(slash + 1);
}

// The descriptor must be open for reading and writing. Its file offset is not moved, so a caller
// that does not append has to seek before it writes.
int64_t cut_torn_tail(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -1;
    uint64_t end = static_cast<uint64_t>(st.st_size);
    if (end == 0)
        return 0;
    char last = 0;
    if (pread_full(fd, &last, 1, end - 1) != 1)
        return -1;
    if (last == '\n')
        return static_cast<int64_t>(end);
    std::vector<char> buf(1 << 16);
    uint64_t keep = 0;
    // Searches backwards in blocks of 65536 bytes. In a file of 70000 bytes whose last newline is
    // at offset 100, the first block (from 4464) has none, the second (0 to 4464) finds it, and
    // keep becomes 101. Without any newline keep stays 0 and the file is emptied.
    while (end > 0) {
        const uint64_t start = end > buf.size() ? end - buf.size() : 0;
        const int64_t n = pread_full(fd, buf.data(), static_cast<size_t>(end - start), start);
        if (n < 0)
            return -1;
        const void* nl = ::memrchr(buf.data(), '\n', static_cast<size_t>(n));
        if (nl) {
            keep = start + static_cast<uint64_t>(static_cast<const char*>(nl) - buf.data()) + 1;
            break;
        }
        end = start;
    }
    step();
    if (::ftruncate(fd, static_cast<off_t>(keep)) != 0)
        return -1;
    return static_cast<int64_t>(keep);
}

int create_temp(const std::string& base, mode_t mode, const struct stat* like,
                std::string* path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = base + ".tmp-" + randomLetters();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              like ? (like->st_mode & 0777) : mode);
        if (fd < 0) {
            // Only a taken name is worth another try; other errors would come back for the next
            // name too.
            if (errno == EEXIST)
                continue;
            return -1;
        }
        if (like) {
            // Owner first: changing it may clear set-id bits that fchmod then restores.
            if (::fchown(fd, like->st_uid, like->st_gid) != 0 && errno != EPERM) {
                // close and unlink may overwrite errno, and the caller needs the first error.
                const int e = errno;
                ::close(fd);
                ::unlink(name.c_str());
                errno = e;
                return -1;
            }
            // open() applied the umask to the mode; fchmod sets the exact bits, set-id and sticky
            // ones included.
            if (::fchmod(fd, like->st_mode & 07777) != 0) {
                const int e = errno;
                ::close(fd);
                ::unlink(name.c_str());
                errno = e;
                return -1;
            }
        }
        *path = name;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

void step()
{
    Seam& s = seam();
    long n = 0, kill = -1;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.armed)
            return;
        n = ++s.steps;
        kill = s.faults.killAtStep;
    }
    // Raised after the lock is released. SIGKILL runs no destructors or handlers, so the files
    // stay just as the steps before left them.
    if (kill > 0 && n == kill)
        ::raise(SIGKILL);
}

// Replaces all earlier faults and restarts the budget and the step count. The seam stays armed
// afterwards; default WriteFaults inject nothing but still let steps be counted.
void set_write_faults(const WriteFaults& faults)
{
    Seam& s = seam();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.faults = faults;
    s.budget = faults.failAfterBytes;
    s.steps = 0;
    s.armed = true;
}

long steps_taken()
{
    Seam& s = seam();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.steps;
}

}  // namespace gxev
