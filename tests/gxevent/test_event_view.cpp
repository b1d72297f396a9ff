// The event view on the fixture database: linking, ordering, associations,
// detections, the field reader and change detection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <thread>
#include <unistd.h>

#include "CssDatabase.h"
#include "GxEventView.h"
#include "ParamTree.h"
#include "css_test_util.h"
#include "gx_error.h"
#include "gxev_fileio.h"
#include "gxev_traveltime.h"

namespace {

constexpr double kT1 = 1517932242.4;  // origin time of fixture event 1

// Flattens the list to ids in list order, so a single vector comparison checks membership and
// order together. The casts hold just for lists filled by refreshEvents, and a null list would be
// dereferenced, so refreshEvents has to succeed first.
std::vector<long> evids(const PtrList* events)
{
    std::vector<long> out;
    for (void* p : *events)
        out.push_back(static_cast<GXEVEvent*>(p)->evid);
    return out;
}

// Linear search that returns the view's own record, not a copy. Tests keep the pointer across
// later polls and watch the same record change. Null means the view left the event out, which
// several tests expect.
GXEVEvent* findEvent(const PtrList* events, long evid)
{
    for (void* p : *events)
        if (static_cast<GXEVEvent*>(p)->evid == evid)
            return static_cast<GXEVEvent*>(p);
    return nullptr;
}

// The map keeps a small integer in each pointer slot, so the value goes through intptr_t and is
// not dereferenced. Copying into a sorted std::map makes comparisons independent of the KeyedMap's
// own order. In these tests code 1 goes with appended rows and 3 with a table that was replaced.
std::map<std::string, long> codes(const KeyedMap* changes)
{
    std::map<std::string, long> out;
    for (const auto& [name, value] : *changes)
        out[name] = static_cast<long>(reinterpret_cast<intptr_t>(value));
    return out;
}

// googletest builds a new fixture object per test, so a test may append to or replace tables
// without disturbing the next. Members are destroyed in reverse order: view goes before dir, so
// the scratch directory outlives the view that reads from it.
class EventViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The complaint list and the error register are shared by the whole process. Both are
        // emptied before the view opens, because tests compare their complete text and leftovers
        // from an earlier test would break that.
        gx_set_complaints_quiet(true);
        gx_take_complaints();
        gx_clear_register(0);
        prefix = copyDemo(dir);
        // A fatal failure in SetUp makes googletest skip the test body, so the bodies can use
        // events without checking that the view opened.
        ASSERT_EQ(view.configure("dbname", prefix.c_str(), nullptr), 0) << gx_error_text();
        ASSERT_EQ(view.refreshEvents(&events), 0);
    }
    void TearDown() override
    {
        // The change map belongs to the test, which frees it here. A test that does not call
        // check() leaves the pointer null, and deleting null does nothing.
        delete changes;
        gx_set_complaints_quiet(false);
    }
    // Polls the tables once. The result is the number of tables that changed, not of rows, and is
    // negative on failure. The map describes the latest poll: after one that reports event and
    // origin, the next can hold just mt and netmag.
    int check()
    {
        return view.checkChanges(&changes);
    }
    ScratchDir dir;
    std::string prefix;
    GxEventView view{nullptr};
    PtrList* events = nullptr;
    KeyedMap* changes = nullptr;
};

}  // namespace

TEST_F(EventViewTest, LinksEventsOriginsMagnitudesAndMoments)
{
    // Event 4's preferred origin 41 does not exist: it is left out.
    EXPECT_EQ(evids(events), (std::vector<long>{1, 2, 3, 5}));
    // A listed event has a preferred origin, which is why later loops follow pref_origin without a
    // null check.
    for (void* p : *events)
        EXPECT_NE(static_cast<GXEVEvent*>(p)->pref_origin, nullptr);

    const GXEVEvent* e1 = findEvent(events, 1);
    ASSERT_NE(e1, nullptr);
    EXPECT_EQ(e1->prefor, 11);
    EXPECT_EQ(e1->origins->size(), 2);
    const GXEVOrigin* o = e1->pref_origin;
    EXPECT_EQ(o->orid, 11);
    EXPECT_DOUBLE_EQ(o->lat, 24.1737);
    EXPECT_DOUBLE_EQ(o->lon, 121.653);
    EXPECT_DOUBLE_EQ(o->depth, 10.64);
    EXPECT_DOUBLE_EQ(o->time, kT1);
    EXPECT_EQ(o->nass, 6);
    EXPECT_EQ(o->ndef, 5);
    EXPECT_DOUBLE_EQ(o->lddate, 1517961600.0);
    EXPECT_TRUE(o->dborigin.isValid());
    EXPECT_TRUE(o->dborigerr.isValid());
    // The other origin of event 1 has no error row, so its reference stays invalid while the
    // origin itself is still linked. Code that reads dborigerr has to test it first.
    EXPECT_FALSE(static_cast<GXEVOrigin*>(e1->origins->get(1))->dborigerr.isValid());
    EXPECT_EQ(o->magnitudes->size(), 3);

    // Moment magnitude first, whatever the order of the rows.
    ASSERT_NE(e1->pref_magnitude, nullptr);
    EXPECT_STREQ(e1->pref_magnitude->magtype, "Mww");
    EXPECT_DOUBLE_EQ(e1->pref_magnitude->magnitude, 6.4);
    ASSERT_NE(e1->pref_magnitude->stamags, nullptr);
    EXPECT_EQ(e1->pref_magnitude->stamags->size(), 2);
    // Newest mt row of the preferred origin.
    ASSERT_NE(e1->pref_moment, nullptr);
    EXPECT_EQ(e1->pref_moment->mtid, 202);
    EXPECT_EQ(o->moments->size(), 2);

    // A null magtype means that no preferred magnitude is expected, and a negative mtid that no
    // moment tensor is. Event 5 has neither and must still be listed.
    const struct {
        long evid;
        const char* magtype;
        double magnitude;
        long mtid;
    } cases[] = {
        {2, "ML", 3.2, -1},  // ML before md; the highest magid among the MLs
        {3, nullptr, 0, 203},  // moment tensor by evid only
        {5, nullptr, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.evid);
        const GXEVEvent* e = findEvent(events, c.evid);
        ASSERT_NE(e, nullptr);
        if (c.magtype) {
            ASSERT_NE(e->pref_magnitude, nullptr);
            EXPECT_STREQ(e->pref_magnitude->magtype, c.magtype);
            EXPECT_DOUBLE_EQ(e->pref_magnitude->magnitude, c.magnitude);
        } else {
            EXPECT_EQ(e->pref_magnitude, nullptr);
        }
        if (c.mtid < 0) {
            EXPECT_EQ(e->pref_moment, nullptr);
        } else {
            ASSERT_NE(e->pref_moment, nullptr);
            EXPECT_EQ(e->pref_moment->mtid, c.mtid);
        }
    }
}

// A netmag row that names a comment is the magnitude its writer prefers,
// before the type rank; a later row of that magid without one gives the
// choice back to the rank.
TEST_F(EventViewTest, AMagnitudeWithACommentIsPreferred)
{
    // Builds rows that differ in commid alone. They share magid 101, so the second one appended
    // replaces the first in the view instead of adding another magnitude.
    auto mbRow = [](double commid) {
        CssRecord r("netmag");
        r.set("magid", 101).set("net", "fx").set("orid", 11).set("evid", 1);
        r.set("magtype", "mb").set("nsta", 10).set("magnitude", 5.9).set("uncertainty", 0.1);
        r.set("auth", "fixture").set("commid", commid).set("lddate", "20180207 00:00:00");
        return formatRow(r);
    };
    const GXEVEvent* e1 = findEvent(events, 1);
    ASSERT_NE(e1, nullptr);
    EXPECT_STREQ(e1->pref_magnitude->magtype, "Mww");
    // With commid 1 the mb of 5.9 (magid 101) wins over the Mww, although mb ranks lower. With -1,
    // which counts as no comment, the rank decides again and magid 102 returns.
    for (const double commid : {1.0, -1.0}) {
        SCOPED_TRACE(commid);
        appendFile(prefix + ".netmag", mbRow(commid));
        // The poll reads the new row and relinks the event. Since the record is updated in place,
        // e1 from before the loop stays usable.
        EXPECT_EQ(check(), 1);
        ASSERT_EQ(view.refreshEvents(&events), 0);
        ASSERT_NE(e1->pref_magnitude, nullptr);
        EXPECT_STREQ(e1->pref_magnitude->magtype, commid >= 0 ? "mb" : "Mww");
        EXPECT_EQ(e1->pref_magnitude->magid, commid >= 0 ? 101 : 102);
    }
}

TEST_F(EventViewTest, SortModes)
{
    // The cases run in sequence on one list, so each sort starts from the order the previous one
    // left. Mode 1 must really reorder 2, 5, 1, 3, and mode 4 must undo 3, 5, 2, 1. In mode 3
    // events 3 and 5 have no magnitude and come first, followed by 3.2 for event 2 and 6.4 for
    // event 1.
    const struct {
        long mode;
        std::vector<long> order;
    } cases[] = {
        {2, {2, 5, 1, 3}},  // origin time, newest last
        {1, {1, 2, 3, 5}},
        {3, {3, 5, 2, 1}},  // magnitude, none first
        {4, {1, 2, 3, 5}},  // lddate; event 5 was loaded last
        {0, {1, 2, 3, 5}},  // reading order again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(view.sortEvents(events, c.mode), 0);
        EXPECT_EQ(evids(events), c.order);
    }
    // The whole register is compared below, so it must hold nothing but the message of the
    // rejected mode.
    gx_clear_register(0);
    EXPECT_EQ(view.sortEvents(events, 7), -1);
    EXPECT_EQ(gx_error_text(), "GxEventView::sortEvents: unknown mode 7.\n");
}

TEST_F(EventViewTest, FieldReaderReadsMomentTensorComponents)
{
    const GXEVEvent* e1 = findEvent(events, 1);
    ASSERT_NE(e1->pref_moment, nullptr);
    const struct {
        const char* field;
        double value;
    } cases[] = {{"tmrr", 2.52e18}, {"tmtt", -3.34e18}, {"tmpp", 8.2e17},
                 {"tmrt", 1.1e18},  {"tmrp", -2.6e18},  {"tmtp", 3.57e18}};
    for (const auto& c : cases) {
        // Reset on each pass, so that a read which leaves v untouched cannot pass on the value of
        // the previous field.
        double v = 0;
        EXPECT_EQ(gx_db_get_double(e1->pref_moment->dbmt, c.field, &v), 0) << c.field;
        EXPECT_DOUBLE_EQ(v, c.value) << c.field;
    }
    std::string text;
    EXPECT_EQ(gx_db_get_text(e1->dbevent, "evname", &text), 0);
    EXPECT_EQ(text, "hualien");
    EXPECT_STREQ(gx_db_table_name(e1->pref_moment->dbmt), "mt");

    double v = 0;
    // Four separate failures: a reference that points nowhere, a field the table lacks, a text
    // field read as a number, and a reference whose database number is not open. Each returns -1
    // and names the reader function in its message, so a caller can tell them apart by text alone.
    const struct {
        DbRef ref;
        const char* field;
        const char* message;
    } errors[] = {
        {DbRef::invalid(), "tmrr", "gx_db_get_double: invalid database reference\n"},
        {e1->pref_moment->dbmt, "tmzz", "gx_db_get_double: table mt has no field 'tmzz'\n"},
        {e1->pref_moment->dbmt, "auth", "gx_db_get_double: field 'auth' of table mt is text\n"},
        {DbRef{9999, 9, -1, 0}, "tmrr", "gx_db_get_double: database 9999 is not open\n"},
    };
    for (const auto& c : errors) {
        // Cleared per case because the comparison is with the entire register, not with its last
        // entry.
        gx_clear_register(0);
        EXPECT_EQ(gx_db_get_double(c.ref, c.field, &v), -1);
        EXPECT_EQ(gx_error_text(), c.message);
    }
    gx_clear_register(0);
}

TEST_F(EventViewTest, AssociationsAndStations)
{
    GXEVEvent* e1 = findEvent(events, 1);
    GXEVOrigin* o = e1->pref_origin;
    // Associations are loaded on request: refreshEvents leaves the pointer null, and
    // refreshAssociations fills it for the preferred origin of the event passed in.
    EXPECT_EQ(o->associations, nullptr);
    ASSERT_EQ(view.refreshAssociations(e1), 0);
    ASSERT_NE(o->associations, nullptr);
    ASSERT_EQ(o->associations->size(), 6);

    // Rows follow the order of the association list. A distance of -2 for TATO is a marker of this
    // table: the comparison is skipped in the loop and the computed distance is checked further
    // down. The 0 beside the null station is not compared either.
    const struct {
        long arid;
        int defining;
        const char* sta;  // null: the station has no site row
        double distance;
    } cases[] = {
        {1001, 0, "ANMO", 103.012}, {1002, 0, "KONO", 80.441}, {1003, 1, "PAB", 94.111},
        {1004, 0, "TATO", -2},      {1005, 2, nullptr, 0},     {1006, 1, "KONO", 80.441},
    };
    for (int i = 0; i < 6; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.arid);
        const auto* a = static_cast<GXEVAssociation*>(o->associations->get(i));
        EXPECT_EQ(a->arid, c.arid);
        EXPECT_EQ(a->defining, c.defining);
        EXPECT_TRUE(a->dbassoc.isValid());
        EXPECT_TRUE(a->dbarrival.isValid());
        // An arrival at a station without a site row keeps its association and both row
        // references; just the station pointer is null. Users of the list must expect that.
        if (!c.sta) {
            EXPECT_EQ(a->station, nullptr);
            continue;
        }
        ASSERT_NE(a->station, nullptr);
        EXPECT_STREQ(a->station->sta, c.sta);
        // Station records point back to their origin, because distance and predicted arrival time
        // depend on it.
        EXPECT_EQ(a->station->origin, o);
        if (c.distance > 0) {
            EXPECT_DOUBLE_EQ(a->station->distance, c.distance);
        }
    }
    // One station record per code, shared by its associations.
    EXPECT_EQ(o->stations->size(), 4);
    // Compares addresses, not contents: entries 1 and 5 are arrivals 1002 and 1006, both at KONO.
    // That explains the count above: six associations, less the one without a station and less the
    // shared one, give four records.
    EXPECT_EQ(static_cast<GXEVAssociation*>(o->associations->get(1))->station,
              static_cast<GXEVAssociation*>(o->associations->get(5))->station);
    // Without an assoc delta the distance comes from the site and origin.
    const auto* tato = static_cast<GXEVOriginStation*>(o->stations->get("TATO"));
    // The tolerance is wide because 0.81 is a rounded reference value, while the distance is
    // computed from coordinates.
    EXPECT_NEAR(tato->distance, 0.81, 0.01);
    EXPECT_DOUBLE_EQ(tato->lat, 24.9735);
    EXPECT_DOUBLE_EQ(tato->elev, 0.053);
    const auto* kono = static_cast<GXEVOriginStation*>(o->stations->get("KONO"));
    // The prediction is an absolute time: the origin time plus the P travel time for the station's
    // distance and the origin's depth.
    EXPECT_DOUBLE_EQ(kono->predicted_P_time, kT1 + gxev_p_traveltime(80.441, 10.64));

    gx_clear_register(0);
    // Value initialization sets the pointers to null, so this event has no preferred origin and
    // the call must refuse it instead of following the pointer.
    GXEVEvent orphan{};
    EXPECT_EQ(view.refreshAssociations(&orphan), -1);
    EXPECT_EQ(gx_error_text(),
              "GxEventView::refreshAssociations: event without preferred origin.\n");
    gx_clear_register(0);
}

TEST_F(EventViewTest, DetectionsOfAnOrigin)
{
    GXEVOrigin* o = findEvent(events, 1)->pref_origin;
    ASSERT_EQ(view.refreshDetections(o, 0), 0);
    ASSERT_NE(o->detections, nullptr);
    // Associated arrivals: detection rows where there are some, else the
    // arrival; the arrival at a station without site row is left out.
    const struct {
        const char* sta;
        double time;
        double residual;
        const char* table;
        const char* phase;
    } expected[] = {
        {"ANMO", kT1 + 743.2, 1.25, "detection", "P"},
        {"KONO", kT1 + 770.1, -6.0, "detection", "P"},
        {"PAB", kT1 + 801.5, 0.5, "arrival", "P"},
        {"TATO", kT1 + 20.3, 2.5, "detection", "Pg"},
        {"KONO", kT1 + 1400.0, 0.0, "arrival", "S"},
    };
    // The order is that of the associations, not of time: arrivals 1001, 1002, 1003, 1004 and
    // 1006, with 1005 dropped for want of a site row. TATO therefore comes fourth although it is
    // the earliest, at 20.3 s.
    ASSERT_EQ(o->detections->size(), 5);
    for (int i = 0; i < 5; ++i) {
        const auto& c = expected[i];
        SCOPED_TRACE(i);
        const auto* d = static_cast<GXEVDetection*>(o->detections->get(i));
        EXPECT_STREQ(d->station.sta, c.sta);
        // Epoch times near 1.5e9 are about 2.4e-7 apart as doubles, so a microsecond allows for a
        // few steps of rounding.
        EXPECT_NEAR(d->time, c.time, 1e-6);
        EXPECT_DOUBLE_EQ(d->residual, c.residual);
        EXPECT_STREQ(gx_db_table_name(d->dbdetection), c.table);
        EXPECT_STREQ(d->phase, c.phase);
        EXPECT_GT(d->station.distance, 0.0);
    }
    const auto* anmo = static_cast<GXEVDetection*>(o->detections->get(0));
    EXPECT_DOUBLE_EQ(anmo->station.lat, 34.9459);
    EXPECT_DOUBLE_EQ(anmo->station.lon, -106.4572);
    EXPECT_STREQ(anmo->station.chan, "BHZ");

    // Mode 1 adds the other detections of the next 30 minutes; station OLD
    // takes the site epoch in force at the origin time.
    ASSERT_EQ(view.refreshDetections(o, 1), 0);
    ASSERT_EQ(o->detections->size(), 6);
    // The unassociated detection comes after the five associated ones, hence index 5.
    const auto* extra = static_cast<GXEVDetection*>(o->detections->get(5));
    EXPECT_STREQ(extra->station.sta, "OLD");
    EXPECT_DOUBLE_EQ(extra->station.lat, 11.0);
    // No association supplies a residual for this detection, so it is the observed time minus the
    // P time predicted for the station from this origin.
    EXPECT_NEAR(extra->residual, kT1 + 600.0 - extra->station.predicted_P_time, 1e-6);
}

TEST_F(EventViewTest, DetectionsInATimeWindow)
{
    // Starts as null, so the first call has to create the list. Later calls through the same
    // pointer refill that list, and its address stays the same.
    PtrList* detections = nullptr;
    ASSERT_EQ(view.refreshDetections(&detections, kT1, kT1 + 1000.0), 0);
    ASSERT_NE(detections, nullptr);
    // This form sorts by time, unlike the one for an origin. PAB is absent although its arrival at
    // 801.5 s lies inside the window, because it has no detection row and the detection table
    // exists. OLD has residual 0.0, as there is no origin to predict from.
    const struct {
        const char* sta;
        double offset;
        double residual;
    } expected[] = {{"TATO", 20.3, 2.5}, {"OLD", 600.0, 0.0}, {"ANMO", 743.2, 1.25},
                    {"KONO", 770.1, -6.0}};
    ASSERT_EQ(detections->size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto* d = static_cast<GXEVDetection*>(detections->get(i));
        EXPECT_STREQ(d->station.sta, expected[i].sta);
        // Subtracting two large epoch times leaves their rounding error in a small result, so the
        // offset cannot be compared to the last digit of 20.3.
        EXPECT_NEAR(d->time - kT1, expected[i].offset, 1e-6);
        EXPECT_DOUBLE_EQ(d->residual, expected[i].residual);
        // Distance needs an origin, and a plain time window has none; -1 marks it as unknown.
        EXPECT_EQ(d->station.distance, -1.0);
    }
    // Bounds are inclusive; an empty window gives an empty list.
    PtrList* same = detections;
    ASSERT_EQ(view.refreshDetections(&detections, kT1 + 20.3, kT1 + 20.3), 0);
    EXPECT_EQ(detections, same);
    EXPECT_EQ(detections->size(), 1);
    // The end lies before the start. This counts as an empty window and succeeds; it is not an
    // error.
    ASSERT_EQ(view.refreshDetections(&detections, kT1 + 1, kT1), 0);
    EXPECT_EQ(detections->size(), 0);
}

// Does not use the fixture class, whose SetUp would open the view before the table could be
// removed. The unlink has to come before configure, so that the view finds no detection table when
// it opens.
TEST(EventViewDetections, ArrivalsStandInForAMissingDetectionTable)
{
    gx_set_complaints_quiet(true);
    ScratchDir dir;
    const std::string prefix = copyDemo(dir);
    ::unlink((prefix + ".detection").c_str());
    GxEventView view(nullptr);
    ASSERT_EQ(view.configure("dbname", prefix.c_str(), nullptr), 0);
    PtrList* detections = nullptr;
    ASSERT_EQ(view.refreshDetections(&detections, kT1, kT1 + 1000.0), 0);
    // Arrivals 1004, 1007, 1001, 1002, 1003 (1005 has no site).
    std::vector<std::string> stations;
    for (void* p : *detections)
        stations.push_back(static_cast<GXEVDetection*>(p)->station.sta);
    // The same window as with a detection table, but now PAB appears, since its arrival row is
    // enough. The S arrival at KONO, 1400 s after the origin, lies beyond the end and stays out.
    EXPECT_EQ(stations, (std::vector<std::string>{"TATO", "OLD", "ANMO", "KONO", "PAB"}));
    const auto* pab = static_cast<GXEVDetection*>(detections->get(4));
    EXPECT_STREQ(gx_db_table_name(pab->dbdetection), "arrival");
    EXPECT_DOUBLE_EQ(pab->residual, 0.5);
    // The setting is global and there is no TearDown here to restore it.
    gx_set_complaints_quiet(false);
}

// Fields that are not set get their null value when the row is formatted. Such rows are valid and
// must not count as malformed, and readers of phase and magtype get an empty string that they can
// use without a null check.
TEST(EventViewDetections, NullTextFieldsReadAsEmptyTexts)
{
    gx_set_complaints_quiet(true);
    ScratchDir dir;
    const std::string prefix = copyDemo(dir);
    ::unlink((prefix + ".detection").c_str());
    // An arrival without a phase and a magnitude without a type ("-").
    CssRecord arrival("arrival");
    arrival.set("sta", "ANMO").set("time", kT1 + 5000.0).set("arid", 1010).set("chan", "BHZ");
    appendFile(prefix + ".arrival", formatRow(arrival));
    CssRecord mag("netmag");
    mag.set("magid", 108).set("orid", 21).set("evid", 2).set("magnitude", 2.0);
    appendFile(prefix + ".netmag", formatRow(mag));

    GxEventView view(nullptr);
    ASSERT_EQ(view.configure("dbname", prefix.c_str(), nullptr), 0) << gx_error_text();
    EXPECT_EQ(view.malformedRows(), 0);
    PtrList* detections = nullptr;
    // Start and end are the same instant, 5000 s after the event, which picks out the appended
    // arrival alone.
    ASSERT_EQ(view.refreshDetections(&detections, kT1 + 5000.0, kT1 + 5000.0), 0);
    ASSERT_EQ(detections->size(), 1);
    const auto* d = static_cast<GXEVDetection*>(detections->get(0));
    EXPECT_STREQ(d->station.sta, "ANMO");
    EXPECT_STREQ(d->phase, "");

    PtrList* events = nullptr;
    ASSERT_EQ(view.refreshEvents(&events), 0);
    const GXEVEvent* e2 = findEvent(events, 2);
    ASSERT_NE(e2, nullptr);
    ASSERT_EQ(e2->pref_origin->orid, 21);
    // Searched by magid, so the test does not depend on where the new magnitude lands in the
    // origin's list.
    const GXEVMagnitude* untyped = nullptr;
    for (void* p : *e2->pref_origin->magnitudes)
        if (static_cast<GXEVMagnitude*>(p)->magid == 108)
            untyped = static_cast<GXEVMagnitude*>(p);
    ASSERT_NE(untyped, nullptr);
    EXPECT_STREQ(untyped->magtype, "");
    gx_set_complaints_quiet(false);
}

TEST(EventViewOpen, OpeningAndItsErrors)
{
    gx_set_complaints_quiet(true);
    ScratchDir dir;
    writeFile(dir.file("notadb.txt"), "x");
    const std::string prefix = copyDemo(dir);
    const std::string empty = dir.file("empty");
    const std::string slash = dir.path() + "/";
    // An empty message marks the case that must open. The others fail for different reasons: a
    // missing directory, an existing directory without tables of that name, a name that is itself
    // a directory, and an empty name.
    const struct {
        std::string name;
        std::string message;  // empty: opens
    } cases[] = {
        {prefix, ""},
        {"/nonexistent-dir/db",
         "GxEventView: Cannot open database '/nonexistent-dir/db': cannot open directory "
         "/nonexistent-dir/: No such file or directory.\n"},
        {empty, "GxEventView: Cannot open database '" + empty + "': no tables " + empty +
                    ".event, " + empty + ".origin, ... found.\n"},
        {slash, "GxEventView: Cannot open database '" + slash + "': '" + slash +
                    "' names a directory, not a database.\n"},
        {"", "GxEventView: Cannot open database '': empty database name.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view per case, so the null dbname after a failure cannot be confused with the
        // state left by an earlier open.
        GxEventView view(nullptr);
        gx_clear_register(0);
        const int r = view.configure("dbname", c.name.c_str(), nullptr);
        if (c.message.empty()) {
            EXPECT_EQ(r, 0) << gx_error_text();
            // The caller owns the returned string and releases it with free, not delete.
            char* name = view.configureInfo("dbname");
            EXPECT_STREQ(name, prefix.c_str());
            std::free(name);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(gx_error_text(), c.message);
            EXPECT_EQ(view.dbname(), nullptr);
        }
    }
    gx_clear_register(0);

    // A view without database refuses the database operations.
    GxEventView none(nullptr);
    KeyedMap* changes = nullptr;
    EXPECT_EQ(none.checkChanges(&changes), -1);
    EXPECT_EQ(none.reset(), -1);
    PtrList* list = nullptr;
    // Unlike the two calls above, listing events without a database succeeds and hands back an
    // empty list, so a caller can show it as it is.
    EXPECT_EQ(none.refreshEvents(&list), 0);
    EXPECT_EQ(list->size(), 0);
    gx_clear_register(0);

    // The parameter-tree constructor opens "dbname" or throws.
    std::unique_ptr<ParamTree> good(ParamTree::compile(("dbname " + prefix + "\n").c_str()));
    ASSERT_NE(good, nullptr);
    GxEventView fromTree(good.get());
    EXPECT_STREQ(fromTree.dbname(), prefix.c_str());
    std::unique_ptr<ParamTree> bad(ParamTree::compile("dbname /nonexistent-dir/db\n"));
    ASSERT_NE(bad, nullptr);
    // A constructor has no return value, so failure is thrown, and as a plain const char*. A
    // handler for std::exception would not catch it.
    EXPECT_THROW(GxEventView v(bad.get()), const char*);
    gx_set_complaints_quiet(false);
}

TEST_F(EventViewTest, AppendedRowsAreReadIncrementally)
{
    // A poll that finds nothing still creates the map, which is then empty, so callers can walk it
    // without a null check.
    EXPECT_EQ(check(), 0);
    ASSERT_NE(changes, nullptr);
    EXPECT_EQ(changes->size(), 0);

    GXEVEvent* e1 = findEvent(events, 1);
    // Baseline for the byte count below. The growth must equal the length of the two appended rows
    // exactly, which shows that the poll did not read the tables again from the start.
    const uint64_t before = view.bytesRead();
    const std::string origin = originRow(61, 6, kT1 + 100000.0, -6.9, 147.2);
    const std::string event = eventRow(6, 61);
    appendFile(prefix + ".origin", origin);
    appendFile(prefix + ".event", event);
    EXPECT_EQ(check(), 2);
    EXPECT_EQ(codes(changes), (std::map<std::string, long>{{"event", 1}, {"origin", 1}}));
    EXPECT_EQ(view.bytesRead() - before, origin.size() + event.size());

    ASSERT_EQ(view.refreshEvents(&events), 0);
    EXPECT_EQ(evids(events), (std::vector<long>{1, 2, 3, 5, 6}));
    EXPECT_EQ(findEvent(events, 1), e1);  // records stay where they were
    // Mode 2 puts the newest origin last; event 6 is 100000 s later than event 1, so it must end
    // up there.
    ASSERT_EQ(view.sortEvents(events, 2), 0);
    const auto* last = static_cast<GXEVEvent*>(events->get(events->size() - 1));
    EXPECT_EQ(last->evid, 6);
    EXPECT_DOUBLE_EQ(last->pref_origin->lat, -6.9);

    // A later event row replaces the earlier one: a new preferred origin.
    appendFile(prefix + ".event", eventRow(1, 12));
    EXPECT_EQ(check(), 1);
    // No refreshEvents in between: the poll alone relinks the record that callers already hold.
    EXPECT_EQ(e1->pref_origin->orid, 12);
    EXPECT_EQ(e1->pref_magnitude, nullptr);  // origin 12 has no netmag

    // New netmag and mt rows relink the event they belong to.
    CssRecord mag("netmag");
    // Mw 3.4 outranks the ML of 3.2 that event 2 had, by type and not by size. The mt row below
    // gives event 5 its first moment tensor.
    mag.set("magid", 107).set("orid", 21).set("evid", 2).set("magtype", "Mw").set("magnitude", 3.4);
    CssRecord mt("mt");
    mt.set("mtid", 204).set("orid", 51).set("evid", 5).set("tmrr", 1e15);
    appendFile(prefix + ".netmag", formatRow(mag));
    appendFile(prefix + ".mt", formatRow(mt));
    EXPECT_EQ(check(), 2);
    EXPECT_EQ(codes(changes), (std::map<std::string, long>{{"mt", 1}, {"netmag", 1}}));
    EXPECT_STREQ(findEvent(events, 2)->pref_magnitude->magtype, "Mw");
    ASSERT_NE(findEvent(events, 5)->pref_moment, nullptr);
    EXPECT_EQ(findEvent(events, 5)->pref_moment->mtid, 204);

    // Mechanism rows join their origin; the newest one is preferred.
    const GXEVOrigin* o21 = findEvent(events, 2)->pref_origin;
    ASSERT_NE(o21->pref_mechanism, nullptr);
    EXPECT_EQ(o21->mechanisms->size(), 1);
    EXPECT_DOUBLE_EQ(o21->pref_mechanism->strike[0], 211.5);
    EXPECT_DOUBLE_EQ(o21->pref_mechanism->rake[1], -86.25);
    EXPECT_STREQ(gx_db_table_name(o21->pref_mechanism->dbfmech), "fmech");
    EXPECT_EQ(findEvent(events, 1)->pref_origin->pref_mechanism, nullptr);
    CssRecord fm("fmech");
    // Gives the first nodal plane only. The second keeps the null value, so strike[1] reads -999.0
    // further down and must not be taken for an angle. The load date makes this row the newest.
    fm.set("orid", 21).set("evid", 2).set("str1", 30).set("dip1", 45).set("rake1", 90);
    fm.set("lddate", "20180208 00:00:00");
    appendFile(prefix + ".fmech", formatRow(fm));
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(codes(changes), (std::map<std::string, long>{{"fmech", 1}}));
    EXPECT_EQ(o21->mechanisms->size(), 2);
    EXPECT_DOUBLE_EQ(o21->pref_mechanism->strike[0], 30.0);
    EXPECT_DOUBLE_EQ(o21->pref_mechanism->strike[1], -999.0);  // not given

    // The event whose preferred origin was missing appears once it arrives.
    appendFile(prefix + ".origin", originRow(41, 4, kT1 - 10.0, 1.0, 2.0));
    EXPECT_EQ(check(), 1);
    ASSERT_EQ(view.refreshEvents(&events), 0);
    // Event 4 appears between 3 and 5 because refreshEvents returns to reading order, which also
    // undoes the sort by origin time made earlier.
    EXPECT_EQ(evids(events), (std::vector<long>{1, 2, 3, 4, 5, 6}));
}

TEST_F(EventViewTest, HalfWrittenRowIsNotReadUntilComplete)
{
    const std::string origin = originRow(61, 6, kT1 + 60.0, 1.0, 2.0);
    appendFile(prefix + ".event", eventRow(6, 61));
    // The first 100 characters, without a newline. The poll must leave the fragment unread and not
    // report origin as changed, so event 6 is known but has no origin and is not listed.
    appendFile(prefix + ".origin", origin.substr(0, 100));
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(codes(changes), (std::map<std::string, long>{{"event", 1}}));
    ASSERT_EQ(view.refreshEvents(&events), 0);
    EXPECT_EQ(findEvent(events, 6), nullptr);
    appendFile(prefix + ".origin", origin.substr(100));
    // The second half completes the row, which is now read from its beginning. Had the fragment
    // been consumed earlier, this remainder would be a short line and malformedRows would not be
    // 0.
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(codes(changes), (std::map<std::string, long>{{"origin", 1}}));
    ASSERT_EQ(view.refreshEvents(&events), 0);
    ASSERT_NE(findEvent(events, 6), nullptr);
    EXPECT_EQ(view.malformedRows(), 0);
    EXPECT_TRUE(gx_take_complaints().empty());
}

TEST_F(EventViewTest, RewrittenTableAsksForReset)
{
    // Kept to show later that the list object itself survives the reset.
    PtrList* mine = events;
    // Rewrite the origin table without origin 11: event 1 loses its origin.
    std::string text = readFile(prefix + ".origin");
    // Origin 11 is the first row, so removing the text up to and including the first newline drops
    // exactly that one.
    text.erase(0, text.find('\n') + 1);
    writeFile(prefix + ".origin.new", text);
    // The rename puts a different, shorter file in place of the table in one step. The position
    // the view had reached no longer applies, so the poll reports code 3 and leaves the reload to
    // reset().
    ASSERT_EQ(::rename((prefix + ".origin.new").c_str(), (prefix + ".origin").c_str()), 0);
    appendFile(prefix + ".event", eventRow(6, 61));
    EXPECT_EQ(check(), 2);
    EXPECT_EQ(codes(changes), (std::map<std::string, long>{{"event", 1}, {"origin", 3}}));
    // Nothing was read before the reset.
    EXPECT_EQ(check(), 2);

    ASSERT_EQ(view.reset(), 0);
    EXPECT_EQ(mine->size(), 0);  // lists handed out are emptied, not deleted
    ASSERT_EQ(view.refreshEvents(&events), 0);
    EXPECT_EQ(events, mine);
    // Event 1 is gone although its origin 12 still exists: the view does not fall back to another
    // origin. Event 6 is missing too, as origin 61 was not written.
    EXPECT_EQ(evids(events), (std::vector<long>{2, 3, 5}));
    EXPECT_EQ(check(), 0);
}

TEST_F(EventViewTest, MalformedRowsInTheDatabaseAreSkipped)
{
    // A good row follows the bad one in the same table, to show that reading resumes at the next
    // newline.
    appendFile(prefix + ".origin", "garbage\n" + originRow(61, 6, kT1, 1.0, 2.0));
    appendFile(prefix + ".event", eventRow(6, 61));
    EXPECT_EQ(check(), 2);
    ASSERT_EQ(view.refreshEvents(&events), 0);
    EXPECT_NE(findEvent(events, 6), nullptr);
    EXPECT_EQ(view.malformedRows(), 1);
    const std::vector<std::string> complaints = gx_take_complaints();
    ASSERT_EQ(complaints.size(), 1u);
    // The complaint names the table and the position of the bad row, here the seventh after six
    // good ones. The expected width of 237 leaves out the newline.
    EXPECT_EQ(complaints[0], prefix + ".origin:7: short line (7 characters, 237 expected)\n");
}

// A writer appends an event every 10 ms while the reader polls every 5 ms: the
// reader must end with every event and never see a half-written row.
TEST_F(EventViewTest, ConcurrentWriterAndPollingReaderLoseNothing)
{
    constexpr int kEvents = 150;
    std::atomic<bool> done{false};
    // The thread uses no assertions. If an append fails it leaves the loop and still sets done, so
    // the reader stops and the missing events show up in the final count.
    std::thread writer([this, &done] {
        for (int i = 0; i < kEvents; ++i) {
            const long evid = 1000 + i;
            std::vector<CssRecord> origin(1, CssRecord("origin"));
            // Times and coordinates are derived from i, so the reader can work out what each
            // record must contain. Event 1149, for example, has latitude -45 + 149 * 0.5 = 29.5.
            origin[0].set("orid", evid * 10).set("evid", evid).set("time", kT1 + i);
            origin[0].set("lat", -45.0 + i * 0.5).set("lon", 100.0 + i * 0.25).set("depth", 33.0);
            std::vector<CssRecord> event(1, CssRecord("event"));
            event[0].set("evid", evid).set("prefor", evid * 10);
            std::string why;
            // The origin goes in before the event that prefers it, so a poll that falls between
            // the two finds an origin without an event, not an event it has to leave out.
            if (css_append_rows(prefix + ".origin", origin, &why) != 0 ||
                css_append_rows(prefix + ".event", event, &why) != 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        done = true;
    });
    int polls = 0;
    bool last = false;
    while (!last) {
        // done must be read before the poll. Read afterwards, it could turn true just after a poll
        // that missed the last rows, and the loop would end without reading them.
        last = done;  // one more poll after the writer finished
        ASSERT_GE(check(), 0);
        ++polls;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    writer.join();
    ASSERT_EQ(view.refreshEvents(&events), 0);
    // Four events of the copied database plus the 150 written here, 154 in all.
    EXPECT_EQ(events->size(), 4 + kEvents);
    for (int i = 0; i < kEvents; ++i) {
        const GXEVEvent* e = findEvent(events, 1000 + i);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_DOUBLE_EQ(e->pref_origin->lat, -45.0 + i * 0.5);
        EXPECT_DOUBLE_EQ(e->pref_origin->time, kT1 + i);
    }
    EXPECT_EQ(view.malformedRows(), 0);
    EXPECT_TRUE(gx_take_complaints().empty());
    // More than one poll shows that reading took place in several rounds and not in a single pass
    // at the end.
    EXPECT_GT(polls, 1);
}

// Junk in every table, mixed with good rows and odd ids, loads without harm.
TEST(EventViewRobustness, JunkTablesAreSkippedAndTheRestLinks)
{
    gx_set_complaints_quiet(true);
    ScratchDir dir;
    const std::string prefix = copyDemo(dir);
    uint32_t seed = 12345;
    // A linear congruential generator that wraps at 32 bits. The fixed seed gives the same bytes
    // on each run, so a failure can be repeated. The top byte is used because the low bits of such
    // a generator repeat after short cycles.
    auto junk = [&seed](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            s += static_cast<char>(seed >> 24);
        }
        return s;
    };
    // The junk may contain newlines and so break into several bad rows. The closing newline
    // matters: without it the good rows appended next would be glued to junk and lost.
    for (const std::string& table : css_table_names())
        appendFile(prefix + "." + table, junk(5000) + "\n" + junk(300) + "\n");
    // Negative and huge ids, an event preferring a missing origin, a self-loop.
    appendFile(prefix + ".event", eventRow(-5, -1) + eventRow(99999999, 99999999));
    appendFile(prefix + ".origin", originRow(99999999, 99999999, kT1, 0.0, 0.0) +
                                       originRow(-7, -5, kT1, 1.0, 1.0));
    GxEventView view(nullptr);
    ASSERT_EQ(view.configure("dbname", prefix.c_str(), nullptr), 0) << gx_error_text();
    EXPECT_GE(view.malformedRows(), 10);
    PtrList* events = nullptr;
    ASSERT_EQ(view.refreshEvents(&events), 0);
    // Event -5 is left out because it prefers origin -1, which does not exist; origin -7, which
    // names that event, does not stand in. The event and origin that share the id 99999999 link
    // normally.
    EXPECT_EQ(evids(events), (std::vector<long>{1, 2, 3, 5, 99999999}));
    for (void* p : *events) {
        auto* e = static_cast<GXEVEvent*>(p);
        EXPECT_EQ(view.refreshAssociations(e), 0);
        EXPECT_EQ(view.refreshDetections(e->pref_origin, 1), 0);
    }
    PtrList* detections = nullptr;
    // A window far wider than real times, so extreme bounds have to pass through the search
    // without an error.
    EXPECT_EQ(view.refreshDetections(&detections, -1e300, 1e300), 0);
    KeyedMap* changes = nullptr;
    // Zero, because opening has already read past the junk. Skipped rows must not be reported as
    // new at the next poll.
    EXPECT_EQ(view.checkChanges(&changes), 0);
    delete changes;
    gx_take_complaints();
    gx_set_complaints_quiet(false);
}

// A poll just after a writer cut a torn tail back to exactly the rows the
// view has read finds nothing changed: a reset would reload everything and
// the viewer's selection would jump.
TEST_F(EventViewTest, APollAfterATornTailWasCutBackFindsNothingChanged)
{
    const std::string table = prefix + ".origin";
    // Its length is the size the table must have again after the cut.
    const std::string whole = readFile(table);
    // Thirty characters without a newline, as if a writer had stopped in the middle of a row.
    appendFile(table, originRow(61, 6, kT1 + 60, 10.0, 20.0, 5.0).substr(0, 30));
    ASSERT_GE(check(), 0) << gx_error_text();
    // An unfinished tail is not a rewritten table, so code 3, the request for a reset, must not
    // appear.
    for (const auto& [name, code] : codes(changes))
        EXPECT_NE(code, 3) << name;
    {
        // Opened for writing as well, since the cut shortens the file. The enclosing block closes
        // the descriptor before the next poll.
        gxev::Fd fd(::open(table.c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_GE(fd.get(), 0);
        ASSERT_EQ(gxev::cut_torn_tail(fd.get()), static_cast<int64_t>(whole.size()));
    }
    // Keeps the addresses of the records, not their ids. A reload could bring back equal ids in
    // new records, and the last comparison would reveal it.
    const std::vector<void*> before(events->begin(), events->end());
    EXPECT_EQ(check(), 0) << gx_error_text();
    EXPECT_TRUE(codes(changes).empty());
    ASSERT_EQ(view.refreshEvents(&events), 0);
    EXPECT_EQ(std::vector<void*>(events->begin(), events->end()), before);  // same records
}
