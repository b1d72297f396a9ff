// Deciding what a feed answer changes and writing it: new events, revisions
// and deletions, with the id map written ahead of the rows.
#include "feed_apply.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "css_out.h"
#include "css30_schema.h"
#include "gx_time.h"

namespace {

enum class Action { Add, Revise, Delete, Keep };

// Which change an answer's item is against what was written last.
Action actionFor(const FeedItem& item, const IdEntry* known, const std::string& fingerprint)
{
    const bool older = known && std::isfinite(item.updated) && std::isfinite(known->updated) &&
                       item.updated <= known->updated;
    if (item.deleted)
        return known && !known->deleted() && !older ? Action::Delete : Action::Keep;
    if (!known)
        return Action::Add;
    if (older || (!known->deleted() && known->fingerprint == fingerprint))
        return Action::Keep;
    return Action::Revise;
}

// One item per public id: the newest version (the later one on a tie).
std::vector<const FeedItem*> newestPerId(const FeedBatch& batch)
{
    std::map<std::string, size_t> at;
    std::vector<const FeedItem*> out;
    for (const FeedItem& item : batch.items) {
        const auto it = at.find(item.event.id);
        if (it == at.end()) {
            at[item.event.id] = out.size();
            out.push_back(&item);
        } else if (!(item.updated < out[it->second]->updated)) {
            out[it->second] = &item;
        }
    }
    // Oldest first, so evids follow origin time as in an import.
    auto timeOf = [](const FeedItem* i) {
        const ImpOrigin* o = i->deleted ? nullptr : i->event.preferredOrigin();
        return o ? o->time : -1e300;
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const FeedItem* a, const FeedItem* b) { return timeOf(a) < timeOf(b); });
    return out;
}

}  // namespace

std::string feed_fingerprint(const ImpEvent& e)
{
    std::string text = e.type + "|";
    char buf[160];
    if (const ImpOrigin* o = e.preferredOrigin()) {
        std::snprintf(buf, sizeof buf, "%.3f %.5f %.5f %.3f|", o->time, o->lat, o->lon, o->depth);
        text += buf;
    }
    for (const ImpMagnitude& m : e.magnitudes) {
        std::snprintf(buf, sizeof buf, "%.3f ", m.value);
        text += m.type + " " + buf;
    }
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (const unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    std::snprintf(buf, sizeof buf, "%016" PRIx64, h);
    return buf;
}

namespace {

struct Planned {
    const FeedItem* item;
    const IdEntry* known;
    std::string fingerprint;
};

void addRows(const TableRows& from, TableRows* to)
{
    for (const auto& [table, list] : from)
        (*to)[table].insert((*to)[table].end(), list.begin(), list.end());
}

void refuse(PollCounts* counts, const std::string& why)
{
    // One event the tables cannot hold must not stop the feed.
    if (counts->refused++ == 0)
        counts->firstRefusal = why;
}

// Where a batch's ids (each kind from 1) land when the writer's next ids are
// `base`.
long placed(long batchId, long base)
{
    return batchId + base - 1;
}

// New events, or revisions (keepEvids: their evids stay, their new origins
// and magnitudes get new ids): the writer allocates the ids under its lock,
// and the id map's entries are placed at the ids the rows got.
bool writeAssigned(const std::vector<Planned>& plan, bool keepEvids,
                   const RowOptions& rowOptions, GxEventWriter* writer, FeedIdStore* ids,
                   PollCounts* counts, std::string* error)
{
    GxEventBatch batch;
    batch.assignIds = true;
    batch.keepEvids = keepEvids;
    NextIds next;
    IdEntries entries;
    for (const Planned& p : plan) {
        NextIds use = next;
        if (keepEvids)
            use.evid = p.known->evid;
        TableRows one;
        std::string why;
        if (!event_rows(p.item->event, rowOptions, &use, &one, &why)) {
            refuse(counts, why);
            continue;
        }
        if (keepEvids)
            use.evid = next.evid;
        next = use;
        IdEntry e;
        e.evid = static_cast<long>(one["event"].back().number("evid"));
        e.prefor = static_cast<long>(one["event"].back().number("prefor"));
        e.updated = p.item->updated;
        e.originTime = p.item->event.preferredOrigin()->time;
        e.fingerprint = p.fingerprint;
        entries.emplace_back(p.item->event.id, e);
        addRows(one, &batch.rows);
        ++(keepEvids ? counts->revised : counts->added);
    }
    if (entries.empty())
        return true;
    const PlaceIds place = [&entries, keepEvids](const GxEventIds& base) {
        IdEntries out = entries;
        for (auto& [id, e] : out) {
            if (!keepEvids)
                e.evid = placed(e.evid, base.evid);
            e.prefor = placed(e.prefor, base.orid);
        }
        return out;
    };
    return ids->write(writer, batch, place, error);
}

// Deletions: an event row under the old evid without preferred origin. No
// new ids, so the rows are written as they are.
bool writeDeletions(const std::vector<Planned>& plan, const RowOptions& rowOptions,
                    GxEventWriter* writer, FeedIdStore* ids, PollCounts* counts,
                    std::string* error)
{
    GxEventBatch batch;
    batch.assignIds = false;
    IdEntries entries;
    for (const Planned& p : plan) {
        IdEntry e;
        e.evid = p.known->evid;
        e.updated = p.item->updated;
        e.fingerprint = p.fingerprint;
        CssRecord row("event");
        row.set("evid", e.evid).set("evname", p.item->event.id).set("prefor", -1);
        row.set("auth", "-").set("lddate", css_lddate_text(rowOptions.lddate));
        batch.rows["event"].push_back(row);
        entries.emplace_back(p.item->event.id, e);
        ++counts->deleted;
    }
    if (entries.empty())
        return true;
    return ids->write(writer, batch, [&entries](const GxEventIds&) { return entries; }, error);
}

}  // namespace

bool feed_apply(const FeedBatch& batch, GxEventWriter* writer, FeedIdStore* ids,
                PollCounts* counts, std::string* error)
{
    *counts = PollCounts();
    if (!ids->hold(error))
        return false;
    RowOptions rowOptions;
    rowOptions.lddate = gx_now();
    std::vector<Planned> added, revised, deleted;
    for (const FeedItem* item : newestPerId(batch)) {
        const IdEntry* known = ids->find(item->event.id);
        const std::string fingerprint =
            item->deleted ? std::string("-") : feed_fingerprint(item->event);
        switch (actionFor(*item, known, fingerprint)) {
        case Action::Keep:
            ++counts->unchanged;
            break;
        case Action::Add:
            added.push_back({item, known, fingerprint});
            break;
        case Action::Revise:
            revised.push_back({item, known, fingerprint});
            break;
        case Action::Delete:
            deleted.push_back({item, known, fingerprint});
            break;
        }
    }
    // The id map goes with the rows (ahead of them in a file, in their
    // transaction on a server): a crash in between is retried, not forgotten.
    if (writeAssigned(added, false, rowOptions, writer, ids, counts, error) &&
        writeAssigned(revised, true, rowOptions, writer, ids, counts, error) &&
        writeDeletions(deleted, rowOptions, writer, ids, counts, error))
        return true;
    std::string ignored;
    ids->reload(&ignored);
    return false;
}
