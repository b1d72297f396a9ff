// Linking the event view's records: preferred origins, magnitudes and
// moments, events waiting for an origin filed elsewhere, and the list of
// events shown, kept up to date as rows arrive; and the check for changed
// tables that reads and links what was appended.
#include "GxEventView_p.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <unordered_set>
#include <vector>

#include "GxWorkerPool.h"
#include "gx_error.h"
#include "gx_time.h"

using namespace gxev_view;

namespace {

int magtypeRank(const char* type)
{
    auto is = [type](const char* prefix) {
        return strncasecmp(type, prefix, std::strlen(prefix)) == 0;
    };
    if (is("mw"))
        return 0;
    if (is("ms"))
        return 1;
    if (is("mb"))
        return 2;
    if (is("ml"))
        return 3;
    if (is("md"))
        return 4;
    return 5;
}

GXEVMoment* newest(GXEVMoment* a, GXEVMoment* b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    if (a->lddate != b->lddate)
        return a->lddate > b->lddate ? a : b;
    return a->mtid >= b->mtid ? a : b;
}

}  // namespace

void GxEventView::State::linkOrigin(OriginNode* o)
{
    GXEVOrigin& r = o->rec;
    r.pref_magnitude = nullptr;
    // A magnitude whose netmag row names a comment is the one its writer
    // prefers (the importer marks the file's preferred magnitude so); the
    // others rank by type.
    const int count = r.magnitudes ? r.magnitudes->size() : 0;
    auto rank = [this, count](const GXEVMagnitude* m) {
        return count > 1 && commentedMagids.count(m->magid) ? -1 : magtypeRank(m->magtype);
    };
    for (int i = 0; i < count; ++i) {
        auto* m = static_cast<GXEVMagnitude*>(r.magnitudes->get(i));
        const GXEVMagnitude* best = r.pref_magnitude;
        if (!best || rank(m) < rank(best) || (rank(m) == rank(best) && m->magid > best->magid))
            r.pref_magnitude = m;
    }
    r.pref_moment = nullptr;
    for (int i = 0; r.moments && i < r.moments->size(); ++i)
        r.pref_moment = newest(r.pref_moment, static_cast<GXEVMoment*>(r.moments->get(i)));
    r.pref_mechanism = nullptr;
    for (int i = 0; r.mechanisms && i < r.mechanisms->size(); ++i) {
        auto* m = static_cast<GXEVMechanism*>(r.mechanisms->get(i));
        if (!r.pref_mechanism || m->lddate >= r.pref_mechanism->lddate)
            r.pref_mechanism = m;
    }
}


void GxEventView::State::linkEvent(EventNode* e, double now)
{
    linkOwn(e, now);
    fileStray(e);
}


void GxEventView::State::linkOwn(EventNode* e, double now)
{
    GXEVEvent& r = e->rec;
    // A null prefor (-1) withdraws the event, as a feed's deletion does.
    OriginNode* o = r.prefor >= 0 ? originById.get(r.prefor) : nullptr;
    r.pref_origin = o && o->hasRow() ? &o->rec : nullptr;
    r.pref_magnitude = r.pref_origin ? r.pref_origin->pref_magnitude : nullptr;
    r.pref_moment = r.pref_origin ? r.pref_origin->pref_moment : nullptr;
    if (!r.pref_moment) {
        const auto it = momentsByEvid.find(r.evid);
        if (it != momentsByEvid.end())
            for (MomentNode* m : it->second)
                r.pref_moment = newest(r.pref_moment, &m->rec);
    }
    r.lddate_view = now;
}


bool GxEventView::State::isAstray(const EventNode* e) const
{
    const GXEVEvent& r = e->rec;
    if (r.prefor < 0)
        return false;
    const OriginNode* o = r.pref_origin ? originById.get(r.prefor) : nullptr;
    return !o || o->evid != r.evid;
}

void GxEventView::State::fileStray(EventNode* e)
{
    if (isAstray(e))
        fileAstray(e);
}

void GxEventView::State::fileAstray(EventNode* e)
{
    std::vector<EventNode*>& waiting = strays[e->rec.prefor];
    if (std::find(waiting.begin(), waiting.end(), e) == waiting.end())
        waiting.push_back(e);
}


void GxEventView::State::link(GxWorkerPool* pool, int nworkers)
{
    const double now = gx_now();
    if (bulk) {
        linkAll(pool, nworkers, now);
        return;
    }
    std::unordered_set<const OriginNode*> linked;
    linked.reserve(dirtyOrigins.size());
    for (OriginNode* o : dirtyOrigins) {
        if (!linked.insert(o).second)
            continue;
        linkOrigin(o);
        if (o->hasRow())
            markDirty(eventById.get(o->evid));
        markStrays(o->rec.orid);
    }
    dirtyOrigins.clear();
    std::unordered_set<const EventNode*> linkedEvents;
    linkedEvents.reserve(dirtyEvents.size());
    for (EventNode* e : dirtyEvents) {
        if (!linkedEvents.insert(e).second)
            continue;
        linkEvent(e, now);
        if (!refilterNext)
            updateShown(e);
    }
    dirtyEvents.clear();
}

void GxEventView::State::linkAll(GxWorkerPool* pool, int nworkers, double now)
{
    const auto linkO = [this](OriginNode* o) { linkOrigin(o); };
    const auto linkE = [this, now](EventNode* e) { linkEvent(e, now); };
    if (pool) {
        originPool.forEach(linkO, *pool, nworkers);
        // Which events are astray is found side by side (few are); they
        // are filed one after another, in reading order.
        std::mutex m;
        std::vector<EventNode*> astray;
        eventPool.forEach(
            [&](EventNode* e) {
                linkOwn(e, now);
                if (isAstray(e)) {
                    std::lock_guard<std::mutex> lock(m);
                    astray.push_back(e);
                }
            },
            *pool, nworkers);
        std::sort(astray.begin(), astray.end(), [](const EventNode* a, const EventNode* b) {
            return a->rec.order < b->rec.order || (a->rec.order == b->rec.order && a < b);
        });
        for (EventNode* e : astray)
            fileAstray(e);
    } else {
        originPool.forEach(linkO);
        eventPool.forEach(linkE);
    }
    bulk = false;
    shown.clear();
    // Made here, not ahead: by now the memory of the read is given back.
    if (pool)
        gxev_reserve(shown, events.size(), events.size() / 8 + 1024, *pool, nworkers);
    refilter();
}

void GxEventView::State::refilter()
{
    wholeWindow = window->whole();
    shown.clear();
    for (EventNode* e : events)
        if (showable(e))
            shown.push_back(e);
    shownEdited = true;
}

void GxEventView::State::markStrays(long orid)
{
    const auto it = strays.find(orid);
    if (it == strays.end())
        return;
    std::vector<EventNode*> waiting = std::move(it->second);
    strays.erase(it);  // linkEvent files those still astray again
    for (EventNode* e : waiting)
        if (e->rec.prefor == orid)
            markDirty(e);
}

void GxEventView::State::updateShown(EventNode* e)
{
    const bool show = showable(e);
    if (show && (shown.empty() || earlier(shown.back(), e))) {
        shown.push_back(e);
        return;
    }
    const auto at = std::lower_bound(shown.begin(), shown.end(), e, earlier);
    const bool was = at != shown.end() && *at == e;
    if (show == was)
        return;
    if (show)
        shown.insert(at, e);
    else
        shown.erase(at);
    shownEdited = true;
}

int GxEventView::checkChanges(KeyedMap** changes)
{
    if (!changes)
        return gx_register_error(0, "GxEventView::checkChanges: no change map.\n");
    if (!db_)
        return gx_register_error(0, "GxEventView::checkChanges: no database.\n");
    if (db_->poll() != 0)
        return -1;
    if (!*changes)
        *changes = new KeyedMap();
    (*changes)->clear();
    // While a replace is being installed (or its writer died doing so) the
    // tables are a mix of old and new: keep the old ones until it is done.
    if (db_->replacing())
        return 0;
    std::vector<CssTableChange> found(static_cast<size_t>(db_->tableCount()));
    bool reset = false;
    for (long i = 0; i < db_->tableCount(); ++i) {
        found[static_cast<size_t>(i)] = db_->table(i).check();
        reset = reset || found[static_cast<size_t>(i)] == CssTableChange::Reset;
    }
    if (reset && db_->replacing())
        return 0;
    // Appended events, origins and magnitudes may be of rows left out:
    // those are read first, as a whole read would have. (Rows of the other
    // tables wait for their origins as before.)
    const auto grew = [&found](long t) {
        return found[static_cast<size_t>(t)] == CssTableChange::Grown;
    };
    if (!reset && (grew(T_EVENT) || grew(T_ORIGIN) || grew(T_NETMAG)) &&
        readLinkedBack(true) != 0)
        return -1;
    for (long i = 0; i < db_->tableCount(); ++i) {
        CssTableChange c = found[static_cast<size_t>(i)];
        // Before a reset nothing is read: the caller starts again anyway.
        if (c == CssTableChange::Grown && !reset) {
            const long lines = readTable(i);
            if (lines < 0)
                return -1;
            if (lines == 0)
                c = CssTableChange::None;  // only a partial line so far
        }
        if (c != CssTableChange::None)
            (*changes)->set(css_table_names()[static_cast<size_t>(i)].c_str(),
                            reinterpret_cast<void*>(static_cast<intptr_t>(c)));
    }
    if (!reset)
        state_->link();
    return (*changes)->size();
}
