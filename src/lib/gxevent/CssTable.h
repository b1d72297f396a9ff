// One CSS3.0 table file, read incrementally.
//
// The table remembers how far it has read (the end of the last complete line),
// the size, modification time and inode it saw, and the last line it read.
// check() compares the file with that state; readNew() reads only the bytes
// after the last complete line. A partial last line (no newline yet) is left
// for the next read, so a row that a writer is still writing is never parsed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "css30_schema.h"

class GxWorkerPool;

// Where each good row of a table starts. Rows are of fixed width, so runs of
// rows one width apart are kept as their first record and offset; a table
// whose rows are not (trailing blanks cut, malformed lines between) falls
// back to one offset a row.
class CssRowOffsets {
public:
    explicit CssRowOffsets(uint64_t stride = 1) : stride_(stride) {}
    void push(uint64_t offset);
    // `n` rows, each `stride` bytes after the one before, from `offset` on.
    void pushRun(uint64_t offset, uint64_t n);
    uint64_t operator[](size_t record) const;
    size_t size() const { return n_; }
    void clear();
    // Bytes held, for figures.
    size_t bytes() const { return runs_.capacity() * sizeof(Run) + flat_.capacity() * 8; }

private:
    struct Run {
        uint64_t first, offset;
    };
    uint64_t stride_;
    std::vector<Run> runs_;
    std::vector<uint64_t> flat_;
    bool flat = false;
    size_t n_ = 0;
    uint64_t last_ = 0;
};

// A range of whole lines of a table, all of them good rows of the full
// width, with their count.
struct CssSkip {
    uint64_t from = 0, to = 0;  // bytes
    int64_t lines = 0, rows = 0;
};

enum class CssTableChange {
    None = 0,
    Grown = 1,  // rows were appended: readNew() reads them
    Reset = 3,  // rewritten, shrunk, replaced or removed: start again
};

class CssTable {
public:
    // How many malformed lines of a table each table names (reading it from
    // its start) before one line says that the rest are only counted
    // (malformedRows()); < 0, the default, names every one. For the whole
    // process: a program showing a file of garbage may keep its log short.
    static void setNamedMalformedLimit(long n);

    CssTable(const CssSchema& schema, std::string path);

    const CssSchema& schema() const { return *schema_; }
    const std::string& path() const { return path_; }
    bool exists() const { return exists_; }

    // Stats the file and compares it with what was read. Growth is checked
    // against the last line read, so a file rewritten to a larger size is a
    // reset and not an append.
    CssTableChange check();

    // Reads and parses the complete lines after the last one read. Good rows go
    // to `sink` with their record index; malformed rows are reported once each
    // as "<file>:<line>: <what>" through gx_complain and skipped. Returns the
    // number of lines consumed (good and malformed), or -1 when the file cannot
    // be read (message registered).
    using Sink = std::function<void(const CssRow& row, long record)>;
    long readNew(const Sink& sink);
    // A reader's handling of good rows split in two: `prepare` turns a row
    // into `size` bytes of its own (any thread may run it, for any row, at any
    // time), `take` gets those bytes and the record index on the calling
    // thread in file order.
    struct Handler {
        size_t size = 0;
        std::function<void(const CssRow& row, void* out)> prepare;
        std::function<void(const void* in, long record)> take;
        // Told of each range a read leaves unread (skipOnNextRead), with the
        // record of its first row, in file order among the takes; optional.
        std::function<void(const CssSkip& range, long firstRecord)> skip;
    };
    // Reads like readNew(sink) with the parsing and preparing of rows on up to
    // `nworkers` workers of `pool` (all when nworkers <= 0): the complete lines
    // are cut into chunks at line boundaries, parsed on the workers, and taken
    // in file order while later chunks are parsed. Complaints come in file
    // order on the calling thread, so the result is that of readNew(). Called
    // on a worker of the pool, it reads on that thread.
    long readNew(const Handler& handler, GxWorkerPool& pool, int nworkers);
    // Ranges (in file order) that the next whole read on a pool leaves
    // unread: their lines are counted and their rows numbered (each
    // `width + 1` bytes on from `from`), not parsed. A range that does not
    // start where the read has come ends the skipping; a read on one thread
    // skips nothing, and so does a read of another file than the one with
    // device `dev` and inode `ino` (the one the ranges were found in).
    void skipOnNextRead(std::vector<CssSkip> ranges, uint64_t dev, uint64_t ino);
    // The ranges the last read left unread.
    const std::vector<CssSkip>& skipped() const { return skipped_; }
    // Reads the rows of ranges a read left unread, those of ranges[i]
    // numbered from firstRecords[i]: parsed and prepared on up to `nworkers`
    // workers of `pool` (all when <= 0), taken in range order on the calling
    // thread. Returns the rows read, or -1 with a message registered (the
    // file replaced or unreadable; rows of earlier ranges may have been
    // taken).
    long readSkipped(const std::vector<CssSkip>& ranges, const std::vector<int64_t>& firstRecords,
                     const Handler& handler, GxWorkerPool& pool, int nworkers);
    // A sink that prepares each row into `scratch` and takes it at once.
    static Sink sinkOf(const Handler& handler, std::vector<unsigned char>* scratch);

    // Forgets everything read; the next readNew() starts at the beginning.
    void clear();

    long rowCount() const { return static_cast<long>(rowOffsets_.size()); }
    long lineCount() const { return lines_; }
    long malformedRows() const { return malformed_; }
    // Bytes read for rows, and bytes re-read to verify the last line.
    uint64_t bytesRead() const { return bytesRead_; }
    uint64_t bytesChecked() const { return bytesChecked_; }

    // Reads the text of one good row again from the file (for the field reader).
    bool readRow(long record, std::string* line) const;

private:
    struct Chunk;
    struct Pipeline;
    long read(const Sink& sink, const Handler* handler, GxWorkerPool* pool, int nworkers);
    // Parses the complete lines from consumed_ to the last newline before
    // `size` on the pool and takes them. Returns 0, or -1 with errno set.
    int readOnPool(int fd, uint64_t size, const Handler& handler, GxWorkerPool& pool,
                   int nworkers);
    // Parses the complete lines from consumed_ to `end` on n workers of the
    // pool and takes them. Returns 0, or -1 with errno set.
    int runPipeline(int fd, uint64_t end, const Handler& handler, GxWorkerPool& pool, int n);
    static bool lineStartsAt(int fd, uint64_t offset);
    void consumeLine(std::string_view line, const Sink& sink, uint64_t offset);
    // Names a malformed line (the first kNamedMalformed of a read from the
    // start; then one line says the rest are only counted).
    void complain(long lineNo, const std::string& what);
    void keepLastLine(std::string_view lineWithNewline);

    const CssSchema* schema_;
    std::string path_;
    bool exists_ = false;
    uint64_t consumed_ = 0;  // offset after the last complete line
    uint64_t seen_ = 0;      // bytes seen, including a partial last line
    int64_t mtimeNs_ = 0;
    uint64_t dev_ = 0, ino_ = 0;
    std::string lastLine_;  // last complete line with its newline
    long lines_ = 0;
    long malformed_ = 0;
    uint64_t bytesRead_ = 0, bytesChecked_ = 0;
    CssRowOffsets rowOffsets_;
    std::vector<CssSkip> skips_, skipped_;
    uint64_t skipsDev_ = 0, skipsIno_ = 0;
    CssRow row_;
    std::string why_;
};

// Appends the rows to a table file with one write() (the file is created when
// missing), so that a reader sees either none or all of the batch's lines once
// the call has returned. Returns 0, or -1 with the reason in *why.
int css_append_rows(const std::string& path, const std::vector<CssRecord>& rows,
                    std::string* why);
// Writes a table file anew (through a temporary file and a rename, so readers
// see a replaced file and reset). Returns 0, or -1 with the reason in *why.
int css_write_table(const std::string& path, const std::vector<CssRecord>& rows,
                    std::string* why);
