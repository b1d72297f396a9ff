#include "CssTable.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gx_error.h"
#include "gxev_fileio.h"
#include "gxev_validate.h"

namespace {

constexpr size_t kChunk = 1 << 20;
constexpr size_t kMaxLastLine = 4096;

int64_t mtimeOf(const struct stat& st)
{
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

using gxev::Fd;

int formatRows(const std::vector<CssRecord>& rows, std::string* text, std::string* why)
{
    std::string line;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string reason;
        if (!rows[i].format(&line, &reason)) {
            if (why)
                *why = rows[i].schema().table + " row " + std::to_string(i + 1) + ": " + reason;
            return -1;
        }
        text->append(line).push_back('\n');
    }
    return 0;
}

}  // namespace

CssTable::CssTable(const CssSchema& schema, std::string path)
    : schema_(&schema), path_(std::move(path))
{
}

void CssTable::clear()
{
    exists_ = false;
    consumed_ = seen_ = 0;
    mtimeNs_ = 0;
    dev_ = ino_ = 0;
    lastLine_.clear();
    lines_ = malformed_ = 0;
    rowOffsets_.clear();
}

CssTableChange CssTable::check()
{
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0)
        return exists_ ? CssTableChange::Reset : CssTableChange::None;
    if (!exists_)
        return st.st_size > 0 ? CssTableChange::Grown : CssTableChange::None;
    if (static_cast<uint64_t>(st.st_dev) != dev_ || static_cast<uint64_t>(st.st_ino) != ino_)
        return CssTableChange::Reset;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size == seen_ && mtimeOf(st) == mtimeNs_)
        return CssTableChange::None;
    // A partial last line was never read: a writer may complete it, or cut
    // it back (a writer died in it) and append, and neither is a rewrite.
    const bool partialTail = seen_ > consumed_;
    if (size < consumed_ || (size == seen_ && !partialTail))
        return CssTableChange::Reset;
    if (!lastLine_.empty()) {
        // An append leaves the last line we read where it was.
        Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0)
            return CssTableChange::Reset;
        std::string again(lastLine_.size(), '\0');
        const int64_t n = gxev::pread_full(fd.get(), again.data(), again.size(),
                                          consumed_ - lastLine_.size());
        bytesChecked_ += n > 0 ? static_cast<uint64_t>(n) : 0;
        if (n != static_cast<int64_t>(again.size()) || again != lastLine_)
            return CssTableChange::Reset;
    }
    return size == consumed_ ? CssTableChange::None : CssTableChange::Grown;
}

void CssTable::complain(long lineNo, const std::string& what)
{
    ++malformed_;
    gx_complain(0, "%s:%ld: %s\n", path_.c_str(), lineNo, what.c_str());
}

void CssTable::consumeLine(std::string_view line, const Sink& sink, uint64_t offset)
{
    ++lines_;
    if (css_parse_row(*schema_, line, &row_, &why_) != 0 || css_check_values(row_, &why_) != 0) {
        complain(lines_, why_);
        return;
    }
    const long record = static_cast<long>(rowOffsets_.size());
    rowOffsets_.push_back(offset);
    if (sink)
        sink(row_, record);
}

long CssTable::readNew(const Sink& sink)
{
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT && !exists_)
            return 0;
        return gx_register_error(0, "CssTable::readNew: Cannot open %s: %s\n", path_.c_str(),
                                 std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return gx_register_error(0, "CssTable::readNew: %s is not a regular file\n",
                                 path_.c_str());
    if (exists_ && (static_cast<uint64_t>(st.st_dev) != dev_ ||
                    static_cast<uint64_t>(st.st_ino) != ino_))
        return gx_register_error(0, "CssTable::readNew: %s was replaced; reset first\n",
                                 path_.c_str());

    const long linesBefore = lines_;
    std::vector<char> buf(kChunk);
    size_t have = 0;          // bytes in buf, starting at file offset consumed_
    bool skipping = false;    // inside a line longer than the buffer
    uint64_t skipStart = 0;
    for (;;) {
        const size_t wanted = buf.size() - have;
        const int64_t n = gxev::pread_full(fd.get(), buf.data() + have, wanted, consumed_ + have);
        if (n < 0)
            return gx_register_error(0, "CssTable::readNew: Cannot read %s: %s\n", path_.c_str(),
                                     std::strerror(errno));
        bytesRead_ += static_cast<uint64_t>(n);
        have += static_cast<size_t>(n);
        size_t start = 0;
        for (;;) {
            const void* nl = std::memchr(buf.data() + start, '\n', have - start);
            if (!nl)
                break;
            const size_t end = static_cast<size_t>(static_cast<const char*>(nl) - buf.data());
            if (skipping) {
                ++lines_;
                complain(lines_, "line too long (" +
                                     std::to_string(consumed_ + end - skipStart) +
                                     " characters, at most " + std::to_string(schema_->width) +
                                     ")");
                skipping = false;
                lastLine_.clear();
            } else {
                consumeLine(std::string_view(buf.data() + start, end - start), sink,
                            consumed_ + start);
                const size_t len = end + 1 - start;
                if (len <= kMaxLastLine)
                    lastLine_.assign(buf.data() + start, len);
                else
                    lastLine_.clear();
            }
            start = end + 1;
        }
        consumed_ += start;
        std::memmove(buf.data(), buf.data() + start, have - start);
        have -= start;
        if (have == buf.size()) {
            // No newline in a whole buffer: not a row of any table. Drop it and
            // report the line once its end is found.
            if (!skipping)
                skipStart = consumed_;
            skipping = true;
            consumed_ += have;
            have = 0;
            continue;
        }
        if (static_cast<size_t>(n) < wanted) {
            // At the end: make sure the size we remember is the one we read up to,
            // or a write between the last read and the stat would look like a
            // rewrite next time.
            struct stat after {};
            if (::fstat(fd.get(), &after) != 0)
                return gx_register_error(0, "CssTable::readNew: Cannot stat %s: %s\n",
                                         path_.c_str(), std::strerror(errno));
            if (static_cast<uint64_t>(after.st_size) > consumed_ + have)
                continue;
            st = after;
            break;
        }
    }
    if (skipping) {
        // The overlong line has no end yet; read it again next time from its start.
        consumed_ = skipStart;
        have = 0;
    }
    exists_ = true;
    seen_ = consumed_ + have;
    mtimeNs_ = mtimeOf(st);
    dev_ = static_cast<uint64_t>(st.st_dev);
    ino_ = static_cast<uint64_t>(st.st_ino);
    return lines_ - linesBefore;
}

bool CssTable::readRow(long record, std::string* line) const
{
    if (record < 0 || record >= rowCount())
        return false;
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    std::string buf(static_cast<size_t>(schema_->width) + 2, '\0');
    const int64_t n = gxev::pread_full(fd.get(), buf.data(), buf.size(),
                                rowOffsets_[static_cast<size_t>(record)]);
    if (n <= 0)
        return false;
    buf.resize(static_cast<size_t>(n));
    const size_t nl = buf.find('\n');
    if (nl == std::string::npos)
        return false;
    buf.resize(nl);
    *line = std::move(buf);
    return true;
}

int css_append_rows(const std::string& path, const std::vector<CssRecord>& rows,
                    std::string* why)
{
    std::string text;
    if (formatRows(rows, &text, why) != 0)
        return -1;
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        if (why)
            *why = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    if (gxev::write_all(fd.get(), text) != 0) {
        if (why)
            *why = "cannot write " + path + ": " + std::strerror(errno);
        return -1;
    }
    return 0;
}

int css_write_table(const std::string& path, const std::vector<CssRecord>& rows,
                    std::string* why)
{
    std::string text;
    if (formatRows(rows, &text, why) != 0)
        return -1;
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string tmp;
    Fd fd(gxev::create_temp(path, 0644, replacing ? &old : nullptr, &tmp));
    if (fd.get() < 0) {
        if (why)
            *why = gxev::errno_text("cannot create a temporary file beside", path);
        return -1;
    }
    if (gxev::write_all(fd.get(), text) != 0 || gxev::sync_fd(fd.get()) != 0) {
        if (why)
            *why = gxev::errno_text("cannot write", tmp);
        ::unlink(tmp.c_str());
        return -1;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        if (why)
            *why = gxev::errno_text("cannot rename " + tmp + " to", path);
        ::unlink(tmp.c_str());
        return -1;
    }
    return 0;
}
