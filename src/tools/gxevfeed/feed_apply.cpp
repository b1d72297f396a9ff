#include "feed_apply.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "css_out.h"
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

bool feed_apply(const FeedBatch& batch, const std::string& prefix, FeedIdMap* ids,
                PollCounts* counts, std::string* error)
{
    *counts = PollCounts();
    NextIds next;
    bool scanned = false;
    RowOptions rowOptions;
    rowOptions.lddate = gx_now();
    TableRows rows;
    std::vector<std::pair<std::string, IdEntry>> entries;
    for (const FeedItem* item : newestPerId(batch)) {
        const ImpEvent& e = item->event;
        const IdEntry* known = ids->find(e.id);
        const std::string fingerprint = item->deleted ? std::string("-") : feed_fingerprint(e);
        const Action action = actionFor(*item, known, fingerprint);
        if (action == Action::Keep) {
            ++counts->unchanged;
            continue;
        }
        if (!scanned && !scan_next_ids(prefix, &next, error))
            return false;
        scanned = true;
        IdEntry entry;
        entry.updated = item->updated;
        entry.fingerprint = fingerprint;
        if (action == Action::Delete) {
            entry.evid = known->evid;
            CssRecord row("event");
            row.set("evid", entry.evid).set("evname", e.id).set("prefor", -1);
            row.set("auth", "-").set("lddate", css_lddate_text(rowOptions.lddate));
            rows["event"].push_back(row);
            ++counts->deleted;
        } else {
            // A revision keeps its evid; the other ids run on.
            NextIds use = next;
            if (known)
                use.evid = known->evid;
            TableRows one;
            std::string why;
            if (!event_rows(e, rowOptions, &use, &one, &why)) {
                // One event the tables cannot hold must not stop the feed.
                if (counts->refused++ == 0)
                    counts->firstRefusal = why;
                continue;
            }
            entry.evid = static_cast<long>(one["event"].back().number("evid"));
            entry.prefor = static_cast<long>(one["event"].back().number("prefor"));
            entry.originTime = e.preferredOrigin()->time;
            if (known)
                use.evid = next.evid;
            next = use;
            for (auto& [table, list] : one)
                rows[table].insert(rows[table].end(), list.begin(), list.end());
            ++(action == Action::Add ? counts->added : counts->revised);
        }
        entries.emplace_back(e.id, entry);
    }
    if (entries.empty())
        return true;
    // The id map first: a line whose event row never arrived is dropped on
    // load, so a crash in between is retried rather than forgotten.
    if (!ids->append(entries, error))
        return false;
    if (!write_rows(prefix, rows, false, error)) {
        std::string ignored;
        ids->load(prefix, &ignored);
        return false;
    }
    return true;
}
