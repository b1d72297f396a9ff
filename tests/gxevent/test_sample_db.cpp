// The bundled sample database against the USGS feed it was made from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "CssDatabase.h"
#include "GxEventView.h"
#include "css_test_util.h"
#include "gx_error.h"
#include "importer_test_util.h"

namespace {

// Reads the source feed into a map keyed by event id, then holds the sample database, opened
// through GxEventView, against it. The first test matches the two sets one to one, compares
// position and time within the rounding allowed, and checks the time sort by its last event. The
// second follows one large event from its row to its comment, magnitude and moment tensor, then to
// its associations and detections, which are read only after their refresh calls.
struct SourceEvent {
    double time, lon, lat, depth;
};

// The feed's features, read with a scanner that knows its layout: properties
// with "time" in milliseconds, geometry coordinates, then the feature id.
std::map<std::string, SourceEvent> readFeed(const std::string& path)
{
    const std::string text = readFile(path);
    std::map<std::string, SourceEvent> out;
    // Each feature is cut out from its marker to the next one, so a search for a key cannot run on
    // into the following event. The last slice reaches to the end of the text.
    const std::string marker = "{\"type\":\"Feature\"";
    for (size_t at = text.find(marker); at != std::string::npos;) {
        const size_t next = text.find(marker, at + 1);
        const std::string f = text.substr(at, next == std::string::npos ? std::string::npos
                                                                        : next - at);
        SourceEvent e{};
        const size_t t = f.find("\"time\":");
        const size_t c = f.find("\"coordinates\":[");
        // Searched from the back because the feature's own id comes after its properties and
        // geometry; an earlier "id" key in the slice is passed over.
        const size_t id = f.rfind("\"id\":\"");
        // A feature without one of the three keys ends the scan, and the map stays short, which
        // the size check in the test reports.
        if (t == std::string::npos || c == std::string::npos || id == std::string::npos)
            break;
        // The 7 skips the key "time": itself, and the division turns milliseconds into seconds:
        // 1517443200123 becomes 1517443200.123.
        e.time = std::strtod(f.c_str() + t + 7, nullptr) / 1000.0;
        char* p = nullptr;
        // The order is longitude, latitude, depth. Each strtod leaves p on the comma after its
        // number, so the next one starts at p + 1.
        e.lon = std::strtod(f.c_str() + c + 15, &p);
        e.lat = std::strtod(p + 1, &p);
        e.depth = std::strtod(p + 1, &p);
        const size_t end = f.find('"', id + 6);
        // The id lies between the 6 characters of its key and the closing quote. A repeated id
        // would overwrite its entry, so the map's size counts distinct ids.
        out[f.substr(id + 6, end - id - 6)] = e;
        at = next;
    }
    return out;
}

}  // namespace

TEST(SampleDatabase, HoldsEveryFeedEventAtItsPositionAndTime)
{
    const std::string root = VEXKIT_SOURCE_DIR;
    const std::map<std::string, SourceEvent> feed =
        readFeed(root + "/data/sources/usgs-earthquakes-2018-02.geojson");
    // Stops here if the scan ended early, since the comparisons below mean nothing against part of
    // the feed.
    ASSERT_EQ(feed.size(), 1707u);

    GxEventView view(nullptr);
    ASSERT_EQ(view.configure("dbname", (root + "/data/sample/quakes").c_str(), nullptr), 0)
        << gx_error_text();
    EXPECT_EQ(view.malformedRows(), 0);
    PtrList* events = nullptr;
    ASSERT_EQ(view.refreshEvents(&events), 0);
    ASSERT_EQ(events->size(), 1707);

    // With 1707 events in the list, 1707 distinct names here and each name found in the feed, no
    // event is missing or doubled.
    std::map<std::string, int> seen;
    for (void* p : *events) {
        const auto* e = static_cast<GXEVEvent*>(p);
        ASSERT_NE(e->pref_origin, nullptr);
        std::string id;
        ASSERT_EQ(gx_db_get_text(e->dbevent, "evname", &id), 0);
        SCOPED_TRACE(id);
        ++seen[id];
        const auto it = feed.find(id);
        ASSERT_NE(it, feed.end());
        const GXEVOrigin* o = e->pref_origin;
        // Half a unit of the fourth decimal: 24.13456 kept as 24.1346 is off by 0.00004 and
        // passes. The 1e-9 leaves room for floating point error at exactly half a unit.
        EXPECT_NEAR(o->lat, it->second.lat, 0.5e-4 + 1e-9);
        EXPECT_NEAR(o->lon, it->second.lon, 0.5e-4 + 1e-9);
        EXPECT_NEAR(o->depth, it->second.depth, 0.5e-4 + 1e-9);
        // Tighter than the feed's millisecond step, so a time off by one millisecond fails.
        EXPECT_NEAR(o->time, it->second.time, 1e-4);
        ASSERT_NE(e->pref_magnitude, nullptr);
    }
    EXPECT_EQ(seen.size(), 1707u);

    // Newest last in mode 2: the feed's latest event.
    ASSERT_EQ(view.sortEvents(events, 2), 0);
    const auto* last = static_cast<GXEVEvent*>(events->get(events->size() - 1));
    std::string lastId;
    ASSERT_EQ(gx_db_get_text(last->dbevent, "evname", &lastId), 0);
    double latest = 0;
    for (const auto& [id, e] : feed)
        latest = std::max(latest, e.time);
    // Times are compared rather than ids, so two events sharing the latest time would pass in
    // either order. Both values come from the feed map, hence no rounding to allow for.
    EXPECT_DOUBLE_EQ(feed.at(lastId).time, latest);
}

TEST(SampleDatabase, LargestEventHasMomentTensorArrivalsAndDetections)
{
    const std::string root = VEXKIT_SOURCE_DIR;
    GxEventView view(nullptr);
    ASSERT_EQ(view.configure("dbname", (root + "/data/sample/quakes").c_str(), nullptr), 0);
    PtrList* events = nullptr;
    ASSERT_EQ(view.refreshEvents(&events), 0);
    GXEVEvent* hualien = nullptr;
    for (void* p : *events) {
        std::string id;
        gx_db_get_text(static_cast<GXEVEvent*>(p)->dbevent, "evname", &id);
        if (id == "us1000chhc")
            hualien = static_cast<GXEVEvent*>(p);
    }
    ASSERT_NE(hualien, nullptr);
    // The feed's place and review status, in the event's comment.
    double commid = -1;
    // The commid links the event row to its remark rows. The vector comparison below checks their
    // order and number as well as their text.
    ASSERT_EQ(gx_db_get_double(hualien->dbevent, "commid", &commid), 0);
    std::vector<std::string> comment;
    for (const CssRecord& r : tableRows(root + "/data/sample/quakes", "remark"))
        if (r.number("commid") == commid)
            comment.push_back(r.text("remark"));
    EXPECT_EQ(comment, (std::vector<std::string>{"region: 22km NNE of Hualian, Taiwan",
                                                 "evaluation mode: manual",
                                                 "evaluation status: reviewed"}));
    EXPECT_STREQ(hualien->pref_magnitude->magtype, "mww");
    EXPECT_DOUBLE_EQ(hualien->pref_magnitude->magnitude, 6.4);
    ASSERT_NE(hualien->pref_moment, nullptr);
    double mrr = 0;
    ASSERT_EQ(gx_db_get_double(hualien->pref_moment->dbmt, "tmrr", &mrr), 0);
    EXPECT_NE(mrr, 0.0);

    // Has to run before the associations of the preferred origin are read.
    ASSERT_EQ(view.refreshAssociations(hualien), 0);
    const GXEVOrigin* o = hualien->pref_origin;
    ASSERT_GT(o->associations->size(), 10);
    for (void* p : *o->associations) {
        const auto* a = static_cast<GXEVAssociation*>(p);
        ASSERT_NE(a->station, nullptr);
        EXPECT_EQ(a->defining, 0);
        EXPECT_LE(a->station->distance, 100.0);
    }
    ASSERT_EQ(view.refreshDetections(hualien->pref_origin, 0), 0);
    // One detection is expected for each association of the origin.
    EXPECT_EQ(hualien->pref_origin->detections->size(), o->associations->size());
    // The nearest station, Taipei, sees P about 20 s after the origin time.
    const auto* tato = static_cast<GXEVOriginStation*>(o->stations->get("TATO"));
    ASSERT_NE(tato, nullptr);
    // The predicted time is absolute, so the origin time is subtracted; 15 to 25 seconds pass.
    EXPECT_NEAR(tato->predicted_P_time - o->time, 20.0, 5.0);
}
