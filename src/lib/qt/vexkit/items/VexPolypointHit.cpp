// Hit-testing the point item: the list of drawn symbol outlines a paint
// leaves (moved rather than rebuilt when a symbol's shape is unchanged) and
// the nearest and enclosing symbols of a pixel, read from it.
#include "VexPolypoint_p.h"

#include "vexkit_hittest.h"

using vexkit_polypoint::append_symbol;
using vexkit_polypoint::for_chunks;

VexPolypoint::PathRecorder::PathRecorder(QList<VexpolypointPointPath>*& list,
                                         std::vector<PathStamp>& stamps)
    : list_(list ? list : (list = new QList<VexpolypointPointPath>())), stamps_(stamps)
{
    // A stamp says which shape the path in the same slot holds, and where. When the two lists
    // differ in length that pairing is lost, and symbol -1 makes each path be built anew instead
    // of moved.
    if (stamps_.size() != static_cast<size_t>(list_->size()))
        stamps_.assign(static_cast<size_t>(list_->size()), PathStamp{-1, 0, 0.0, 0.0});
    later_.clear();
}

// Pending outlines are filled while their slots still exist. The list holds its paths by raw
// pointers, which erase() does not delete: when 80 of 100 entries are used, the last 20 paths are
// freed here first.
VexPolypoint::PathRecorder::~PathRecorder()
{
    finish();
    for (int i = used_; i < list_->size(); ++i)
        delete (*list_)[i].path;
    list_->erase(list_->begin() + used_, list_->end());
    stamps_.resize(static_cast<size_t>(used_));
}

QPainterPath* VexPolypoint::PathRecorder::add(int ipt, double x, double y)
{
    const int slot = reserve();
    QPainterPath* path = enter((*list_)[slot], stamps_[static_cast<size_t>(slot)], ipt, x, y);
    path->clear();
    // The caller fills this path in its own way, so a later paint must not take it for a symbol it
    // can move.
    stamps_[static_cast<size_t>(slot)] = PathStamp{-1, 0, x, y};
    return path;
}

QPainterPath* VexPolypoint::PathRecorder::addSymbol(int ipt, double x, double y, int symbol, int size)
{
    const int slot = reserve();
    return fillSymbol((*list_)[slot], stamps_[static_cast<size_t>(slot)], ipt, x, y, symbol, size);
}

// Makes room for `count` entries before the pool writes them, so that no thread has to resize a
// container. The slot and the returned index can differ, since add() and addSymbol() take slots
// without an entry in later_.
size_t VexPolypoint::PathRecorder::laterRoom(size_t count, int* slot)
{
    *slot = used_;
    used_ += static_cast<int>(count);
    grow(used_);
    const size_t first = later_.size();
    later_.resize(first + count);
    return first;
}

void VexPolypoint::PathRecorder::finish()
{
    if (later_.empty())
        return;
    // Taken once, on this thread: non-const access to a QList may detach it, which several threads
    // must not do at once.
    const QList<VexpolypointPointPath>::iterator entries = list_->begin();
    // Outlines built anew allocate, and threads growing their heaps at
    // once wait on each other: those are built here, only moves go to
    // the pool.
    size_t moves = 0;
    for (const Later& l : later_) {
        const PathStamp& stamp = stamps_[static_cast<size_t>(l.slot)];
        if (stamp.symbol == l.symbol && stamp.size == l.size)
            later_[moves++] = l;
        else
            fillSymbol(entries[l.slot], stamps_[static_cast<size_t>(l.slot)], l.ipt, l.x, l.y,
                       l.symbol, l.size);
    }
    later_.resize(moves);
    auto fill = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const Later& l = later_[i];
            fillSymbol(entries[l.slot], stamps_[static_cast<size_t>(l.slot)], l.ipt, l.x, l.y,
                       l.symbol, l.size);
        }
    };
    for_chunks(later_.size(), kChunk, kParallelEntries, fill);
    later_.clear();
}

std::vector<VexPolypoint::PathRecorder::Later>& VexPolypoint::PathRecorder::kept_later()
{
    static std::vector<Later> later;
    return later;
}

QPainterPath* VexPolypoint::PathRecorder::enter(VexpolypointPointPath& entry, PathStamp& stamp,
                                                int ipt, double x, double y)
{
    QPainterPath* path = entry.path;
    entry = VexpolypointPointPath{ipt, static_cast<int>(x), static_cast<int>(y), path};
    if (!path) {
        entry.path = path = new QPainterPath();
        // A new path is empty; with an old stamp fillSymbol() would move nothing instead of
        // building the symbol.
        stamp.symbol = -1;
    }
    return path;
}

QPainterPath* VexPolypoint::PathRecorder::fillSymbol(VexpolypointPointPath& entry, PathStamp& stamp,
                                                     int ipt, double x, double y, int symbol,
                                                     int size)
{
    QPainterPath* path = enter(entry, stamp, ipt, x, y);
    if (stamp.symbol == symbol && stamp.size == size) {
        // Moves by the exact centres in the stamp, as the entry's are cut to whole pixels: from
        // 100.5 to 103.0 is 2.5.
        path->translate(x - stamp.x, y - stamp.y);
    } else {
        path->clear();
        append_symbol(path, symbol, size, x, y);
    }
    stamp = PathStamp{symbol, size, x, y};
    return path;
}

// Hits come as list indices and are turned into point indices, as skipped points and copies make
// the two differ. *imin is -1 without a hit; with no list, *dmin is left untouched.
void VexPolypoint::findClosest(int x, int y, int* imin, double* dmin, int* inside)
{
    int entry = -1;
    if (polypoint.paths)
        vexkit_findclosest_polypoint(polypoint.paths, x, y, &entry, dmin, inside);
    else if (inside)
        *inside = 0;
    *imin = entry >= 0 ? (*polypoint.paths)[entry].ipt : -1;
}

// The list returned is the caller's to delete, also when it is empty.
QList<int>* VexPolypoint::findInside(int x, int y)
{
    if (!polypoint.paths)
        return new QList<int>();
    QList<int>* found = vexkit_findinside_polypoint(polypoint.paths, x, y);
    for (int& index : *found)
        index = (*polypoint.paths)[index].ipt;
    return found;
}
