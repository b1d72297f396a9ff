// The importer's sort: events back in origin-time order, equal times in the
// order read, whether the runs stay in memory, spill or merge in passes, and
// every field of an event through its compact form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "event_sort.h"
#include "gxev_fileio.h"

namespace {

// Two origins, one of them without arrivals, and one entry each in the magnitude, station
// magnitude, moment and pick lists give a round trip something to lose in each part. The preferred
// origin is the second, so a lookup that just takes the first shows up.
ImpEvent fullEvent()
{
    ImpEvent e;
    e.where = "cat.xml:12:3";
    e.id = "smi:ev/1";
    e.name = "Somewhere";
    e.type = "earthquake";
    e.preferredOriginId = "o2";
    e.preferredMagnitudeId = "m1";
    e.auth = "us";
    ImpOrigin o;
    o.id = "o1";
    o.time = 1517900000.25;
    o.lat = -12.5;
    o.lon = 170.25;
    o.depth = 33.0;
    o.nass = 12;
    o.ndef = 9;
    o.auth = "us";
    o.algorithm = "hyp";
    o.smajax = 3.2;
    o.sminax = 1.8;
    o.strike = 71.0;
    o.sdepth = 2.5;
    o.conf = 0.9;
    o.arrivals.push_back({"p1", "P", 12.5, 88.0, -0.5, false});
    e.origins.push_back(o);
    // The copy differs from o1 in its id, its time and its emptied arrivals, so a zero-length list
    // is encoded right after a filled one.
    o.id = "o2";
    o.time = 1517900001.5;
    o.arrivals.clear();
    e.origins.push_back(o);
    e.magnitudes.push_back({"m1", "mb", 5.1, "o2", 30, "us", 0.2});
    e.shortId = "us1000abcd";
    ImpStationMagnitude sm;
    sm.id = "sm1";
    sm.magnitudeId = "m1";
    sm.sta = "ANMO";
    sm.value = 5.0;
    sm.uncertainty = 0.3;
    e.stationMagnitudes.push_back(sm);
    ImpMoment m;
    m.originId = "o2";
    // The components run from 1e17 to 6e17 and all differ, so a swapped or shifted one is noticed.
    for (int k = 0; k < 6; ++k)
        m.m[k] = 1e17 * (k + 1);
    m.scalar = 3e17;
    m.auth = "gcmt";
    e.moments.push_back(m);
    e.picks.push_back({"p1", 1517900010.0, "IU", "ANMO", "BHZ", "P", "us", 0.05, "negative", "impulsive"});
    return e;
}

std::string encoded(const ImpEvent& e)
{
    std::string s;
    encode_event(e, &s);
    return s;
}

// A scratch directory for the sort's files, removed afterwards.
struct TempDir {
    std::string path;
    TempDir()
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/event_sort-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // Counts names in the directory. A file unlinked while still open is missing here but still
    // counted by openFiles().
    size_t files() const
    {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path),
                                                 std::filesystem::directory_iterator()));
    }
};

// Reads the Linux /proc listing. The count includes the descriptor the directory iterator itself
// holds while it runs.
size_t openFiles()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

}  // namespace

TEST(EventSort, CompactFormKeepsEveryFieldAndRefusesDamage)
{
    const ImpEvent e = fullEvent();
    const std::string bytes = encoded(e);
    ImpEvent back;
    ASSERT_TRUE(decode_event(bytes.data(), bytes.size(), &back));
    // Equal bytes show that the decoder kept what the encoder wrote. A field that the encoder left
    // out would be missing on both sides and pass, which is why the values below are also checked
    // one by one.
    EXPECT_EQ(encoded(back), bytes);
    EXPECT_EQ(back.origins.at(1).arrivals.size(), 0u);
    EXPECT_EQ(back.origins.at(0).arrivals.at(0).defining, false);
    EXPECT_EQ(back.moments.at(0).m[5], 6e17);
    EXPECT_EQ(back.picks.at(0).sta, "ANMO");
    EXPECT_EQ(back.picks.at(0).polarity, "negative");
    EXPECT_EQ(back.stationMagnitudes.at(0).magnitudeId, "m1");
    EXPECT_EQ(back.origins.at(0).smajax, 3.2);
    EXPECT_EQ(back.shortId, "us1000abcd");
    EXPECT_EQ(back.preferredOrigin()->id, "o2");
    // Cut anywhere, or with bytes to spare, a record is refused, not read past.
    for (size_t n = 0; n < bytes.size(); n += 7)
        EXPECT_FALSE(decode_event(bytes.data(), n, &back)) << n;
    const std::string longer = bytes + "x";
    EXPECT_FALSE(decode_event(longer.data(), longer.size(), &back));
}

TEST(EventSort, EventsComeBackInTimeOrderStable)
{
    const struct {
        const char* name;
        int events;
        size_t runBytes;
        bool spills;
    } cases[] = {
        {"none", 0, 1 << 20, false},
        {"in memory", 300, 1 << 24, false},
        {"a few runs", 300, 4000, true},
        {"merged in passes", 300, 1, true},  // one run per event: merged as they pile up
        {"two levels of merges", 4200, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Declared after dir, so the sorter is destroyed before its directory is removed.
        EventSorter sorter(dir.path, c.runBytes);
        std::vector<std::pair<double, long>> expected;
        std::string error;
        for (int i = 0; i < c.events; ++i) {
            ImpEvent e;
            e.id = "e" + std::to_string(i);
            ImpOrigin o;
            // 37 and 50 share no factor, so the offsets 0, 37, 24, 11 and so on visit all 50
            // values before repeating: events 0, 50 and 100 share the time 1e9, and 300 events
            // give six per time.
            o.time = 1e9 + (i * 37) % 50;  // out of order, many equal times
            e.origins.push_back(o);
            ASSERT_TRUE(sorter.add(e, i, &error)) << error;
            expected.emplace_back(o.time, i);
        }
        EXPECT_EQ(dir.files(), 0u);  // spilled files are gone from the directory at once
        // One open file per run would break this limit with 300 or 4200 one-event runs, so runs
        // must be merged while events are still being added.
        EXPECT_LT(openFiles(), 200u);
        EXPECT_EQ(sorter.spilled() > 0, c.spills);
        // The comparison looks at the time alone; stable_sort then keeps events 0, 50 and 100 in
        // that order, which is the order the sorter has to match.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::pair<double, long>> got;
        ASSERT_TRUE(sorter.drain(
            [&](ImpEvent&& e, long seq) {
                // The sequence number must still belong to its own event after spilling and
                // merging.
                EXPECT_EQ(e.id, "e" + std::to_string(seq));
                got.emplace_back(sort_time(e), seq);
                return true;
            },
            &error))
            << error;
        EXPECT_EQ(got, expected);
    }
}

TEST(EventSort, RunsThatCannotBeSpilledAreReported)
{
    TempDir dir;
    const std::string gone = dir.path + "/gone";
    // With a limit of one byte the first add already has to spill, here into a directory that does
    // not exist.
    EventSorter nowhere(gone, 1);
    std::string error;
    EXPECT_FALSE(nowhere.add(fullEvent(), 0, &error));
    EXPECT_NE(error.find("cannot create a temporary file in " + gone), std::string::npos)
        << error;

    // A full disk part-way through the runs.
    gxev::WriteFaults full;
    full.failAfterBytes = 2000;
    full.error = ENOSPC;
    gxev::set_write_faults(full);
    EventSorter sorter(dir.path, 1);
    bool ok = true;
    for (long i = 0; i < 100 && ok; ++i)
        ok = sorter.add(fullEvent(), i, &error);
    // The faults are set for the process and not for one sorter, so they are cleared before
    // anything else writes.
    gxev::set_write_faults({});
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("cannot write the temporary file " + dir.path), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
    // Checked while the sorter is still alive: a failed write must not leave a name behind either.
    EXPECT_EQ(dir.files(), 0u);
}
