// The incremental table reader and the event view's linking on a database
// whose tables grow piece by piece, as a real-time writer appends them.
// The input is pieces separated by byte 0x01; a piece's first byte chooses
// the table, the rest is appended to it. After each piece the view checks
// for changes, reads and links the new rows, and its events are walked.
#include <sys/stat.h>

#include "CssTable.h"
#include "GxEventView.h"
#include "KeyedMap.h"
#include "PtrList.h"
#include "css30_schema.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::quiet();
    const std::string prefix = fuzz::scratch("_db");
    const std::vector<std::string>& tables = css_table_names();
    for (const std::string& t : tables)
        std::remove((prefix + "." + t).c_str());
    for (const char* t : {"event", "origin"})
        fuzz::writeFile(prefix + "." + t, "");

    GxEventView view(nullptr);
    if (view.configure("dbname", prefix.c_str(), nullptr) != 0)
        return 0;
    CssTable origins(*css_schema("origin"), prefix + ".origin");
    long seen = 0;
    const CssTable::Sink count = [&](const CssRow&, long) { ++seen; };

    const std::vector<std::string> pieces = fuzz::parts(fuzz::text(data, size), "\x01", 64);
    for (const std::string& piece : pieces) {
        if (piece.empty())
            continue;
        const std::string& table = tables[static_cast<unsigned char>(piece[0]) % tables.size()];
        fuzz::writeFile(prefix + "." + table, piece.substr(1), true);
        if (origins.check() == CssTableChange::Reset) {
            origins.clear();
            seen = 0;
        }
        fuzz::check(origins.readNew(count) >= 0);
        KeyedMap* changes = nullptr;
        const int changed = view.checkChanges(&changes);
        bool reset = false;
        if (changes)
            for (const auto& entry : *changes)
                reset = reset || reinterpret_cast<intptr_t>(entry.second) == 3;
        delete changes;
        if (changed < 0 || reset)
            view.reset();
        PtrList* events = nullptr;
        if (view.refreshEvents(&events) != 0 || !events)
            continue;
        view.sortEvents(events, 3);
        for (int i = 0; i < events->size() && i < 8; ++i) {
            auto* e = static_cast<GXEVEvent*>(events->get(i));
            fuzz::check(e->pref_origin != nullptr);
            view.refreshAssociations(e);
            view.refreshDetections(e->pref_origin, 1);
        }
        PtrList* detections = nullptr;
        view.refreshDetections(&detections, -1e12, 1e12);
    }
    // Every good row of the growing file reached the sink exactly once.
    fuzz::check(seen == origins.rowCount());
    return 0;
}
