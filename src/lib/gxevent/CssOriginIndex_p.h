// The side index of a flat-file origin table: the table cut into blocks of
// lines (by byte offset), each with the bounds of its origins' time,
// latitude, longitude and depth, so that a view with a window reads only the
// blocks that can hold events in it. The table stays the truth: a stored
// index is used only when it is whole (checksum) and true to the table (same
// file, not shrunk, not edited: size, modification time and a checksum of
// the last line of every block); else it is built again. Rows appended
// since it was stored extend it.
//
// The event and netmag tables have indexes of the same kind, without the
// place bounds: per block the bounds of the row ids and of the origins the
// rows point at (prefor, orid), so that blocks whose origins are all left
// unread can be left unread too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GxEventWindow.h"
#include "css30_schema.h"

class GxWorkerPool;

struct CssOriginBlock {
    uint64_t from = 0, to = 0;  // the lines that start in the block: bytes from..to
    int64_t lines = 0, rows = 0;  // lines, good rows among them
    int64_t firstRecord = 0;      // record number of its first good row
    // Every line a good row of the full width (the rows' offsets follow from
    // `from`) and orids rising: the block may be left unread.
    uint8_t plain = 0;
    uint8_t pad[7] = {};
    double timeMin = 0, timeMax = 0, latMin = 0, latMax = 0;
    double lonMin = 0, lonMax = 0, depthMin = 0, depthMax = 0;
    int64_t oridMin = 0, oridMax = 0;  // the rows' own ids (orid, evid, magid)
    int64_t linkMin = 0, linkMax = 0;  // the origins they point at
    uint64_t tailHash = 0;  // of the block's last line (its last 256 bytes at most)
};

// Which table an index is of: the key and link fields, and whether place
// bounds are kept.
enum class CssIndexKind : uint32_t { Origin = 1, Event = 2, Netmag = 3 };

class CssOriginIndex {
public:
    // The index of the origin table at `tablePath` (database `prefix`,
    // layout `schema`): the stored one when it can be trusted, extended by
    // the rows appended since; else built anew (on `pool` when given). A
    // changed index is stored (CssOriginIndex::storePath); when it cannot be,
    // it is only kept in memory. Null when the table does not exist.
    static std::unique_ptr<CssOriginIndex> open(const std::string& prefix,
                                                const std::string& tablePath,
                                                const CssSchema& schema, GxWorkerPool* pool,
                                                CssIndexKind kind = CssIndexKind::Origin);

    const std::vector<CssOriginBlock>& blocks() const { return blocks_; }
    // Bytes indexed: the end of the last complete line seen.
    uint64_t end() const { return end_; }
    // The table file indexed.
    uint64_t device() const { return dev_; }
    uint64_t inode() const { return ino_; }
    // Whether block i can be left unread for the window: a plain block, not
    // the last, whose orids all lie above those of the blocks before it,
    // with no origin that can lie in the window.
    bool skippable(size_t i, const GxEventWindow& window) const;
    // Whether block i of an event or netmag index can be left unread when
    // the origins read are those with orids in `readOrids` (sorted, merged
    // closed ranges): a plain block, not the last, whose ids occur in no
    // other block, pointing at no origin read.
    bool linkUnread(size_t i, const std::vector<std::pair<int64_t, int64_t>>& readOrids) const;
    // Where it was read from or stored ("" when nowhere), and how it came
    // about: "loaded", "extended", "built", or "rebuilt: <why>".
    const std::string& path() const { return path_; }
    const std::string& how() const { return how_; }

    // Where the index of database `prefix` is kept: DIR/NAME.gxindex, or,
    // when DIR cannot be written, NAME-<hash of the path>.gxindex in
    // $XDG_CACHE_HOME/vexkit (else ~/.cache/vexkit).
    static std::string storePath(const std::string& prefix);
    // Block size in bytes (a test seam; the default is 512 KiB).
    static void setBlockBytes(uint64_t bytes);

private:
    struct Stored;
    bool load(const std::string& file, const CssSchema& schema, std::string* why);
    bool trueTo(const std::string& tablePath, std::string* why);
    bool scan(const std::string& tablePath, const CssSchema& schema, GxWorkerPool* pool);
    bool store(const std::string& file, const std::string& tablePath, bool beside);
    void markPlain();

    std::vector<CssOriginBlock> blocks_;
    std::vector<uint8_t> canSkip_;
    uint64_t end_ = 0, blockBytes_ = 0, tableSize_ = 0;
    uint64_t dev_ = 0, ino_ = 0;
    int64_t mtimeNs_ = 0;
    uint32_t width_ = 0;
    CssIndexKind kind_ = CssIndexKind::Origin;
    std::string path_, how_;
};
