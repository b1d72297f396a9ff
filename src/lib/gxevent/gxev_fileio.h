// File plumbing shared by the table readers and writers: descriptors, full
// writes, fsync, torn-tail repair, safe temporary files, and the test seam
// through which tests make the writer's own writes fail or the writer die.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace gxev {

// Owns a file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept
    {
        if (this != &o) {
            reset();
            fd_ = o.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_ = -1;
};

// "<what> <path>: <strerror(errno)>".
std::string errno_text(const std::string& what, const std::string& path);

// Reads up to n bytes at offset, retrying short reads. Returns the bytes read
// or -1 (errno set).
int64_t pread_full(int fd, char* buf, size_t n, uint64_t offset);

// Writes all of text, retrying short writes and EINTR. Returns 0, or -1 with
// errno set. The writers' writes all go through here (and the test seam).
int write_all(int fd, std::string_view text);
// fdatasync (data and size) through the test seam. Returns 0 or -1 (errno set).
int sync_fd(int fd);
// Sync of a directory, so that created, renamed and removed names last.
int sync_dir(const std::string& dir);

// Directory part of a database prefix ("." for a bare NAME) and its file part.
std::string dir_of(const std::string& prefix);
std::string base_of(const std::string& prefix);

// Cuts an incomplete last line (no newline at the end: a writer died in the
// middle of it) back to the end of the last complete line. Returns the size
// of the file afterwards, or -1 (errno set).
int64_t cut_torn_tail(int fd);

// Creates a new file `base` + ".tmp-" + random letters with O_EXCL|O_NOFOLLOW
// (a name that exists, a symlink included, is never opened: another name is
// tried). With `like` the file gets that file's permissions (and, where
// allowed, owner and group); else `mode` as umask leaves it. Returns the open
// descriptor and the name in *path, or -1 (errno set).
int create_temp(const std::string& base, mode_t mode, const struct stat* like,
                std::string* path);

// A durable step of a writer (before each write, fsync, rename, unlink).
// Only the test seam uses it.
void step();

// Test seam: faults injected into this process's writer calls. Tests only.
struct WriteFaults {
    int64_t failAfterBytes = -1;  // writes stop after this many more bytes and fail
    int error = 0;                // errno of the failing write (ENOSPC, EIO, ...)
    bool killInWrite = false;     // instead of failing, SIGKILL inside that write
    bool failSync = false;        // fsync fails with EIO
    long killAtStep = -1;         // SIGKILL this process at that step (counted from 1)
    std::string tempLetters;      // letters of the first temporary name tried
};
void set_write_faults(const WriteFaults& faults);
// Steps taken since the faults were last set.
long steps_taken();

}  // namespace gxev
