// Writing a feed answer through the event writer when another writer takes
// the predicted ids first, for new events and for revisions: the id map ends
// up with the ids the rows got.
#include <functional>
#include <map>
#include <string>

#include "GxEventWriter.h"
#include "feed_apply.h"
#include "feed_parse.h"
#include "feed_test_support.h"

using namespace feedtest;

namespace {

// A real writer that lets another program append right after nextIds().
class Interloper : public GxEventWriter {
public:
    Interloper(std::unique_ptr<GxEventWriter> real, std::function<void()> between)
        : GxEventWriter(real->name()), real_(std::move(real)), between_(std::move(between))
    {
    }
    int append(const GxEventBatch& batch, GxEventIds* first, std::string* why) override
    {
        return real_->append(batch, first, why);
    }
    int replace(const GxEventBatch& batch, std::string* why) override
    {
        return real_->replace(batch, why);
    }
    int nextIds(GxEventIds* next, std::string* why) override
    {
        const int r = real_->nextIds(next, why);
        if (between_)
            between_();
        return r;
    }

private:
    std::unique_ptr<GxEventWriter> real_;
    std::function<void()> between_;
};

FeedBatch batchOf(const std::vector<FeedEvent>& events)
{
    FeedBatch b;
    std::string error;
    EXPECT_TRUE(parse_feed(geojson(events), FeedFormat::GeoJson, "feed", &b, &error)) << error;
    return b;
}

}  // namespace

TEST(FeedApply, IdsTakenByAnotherWriterAreCorrectedInTheIdMap)
{
    ScratchDir dir;
    const std::string prefix = dir.file("db");
    GxEventWriterOptions options;
    options.sync = false;
    std::string why;
    auto other = GxEventWriter::open(prefix, options, &why);
    ASSERT_TRUE(other) << why;
    // The other program's events, each with an origin.
    int intrusions = 0;
    auto intrude = [&] {
        GxEventBatch b;
        CssRecord ev("event"), origin("origin");
        ev.set("evid", 1).set("prefor", 1);
        origin.set("orid", 1).set("evid", 1).set("time", 1600000000.0 + intrusions++);
        origin.set("lat", 1).set("lon", 1);
        b.rows["event"].push_back(ev);
        b.rows["origin"].push_back(origin);
        std::string w;
        ASSERT_EQ(other->append(b, nullptr, &w), 0) << w;
    };
    Interloper writer(GxEventWriter::open(prefix, options, &why), intrude);

    FeedIdMap ids;
    ASSERT_TRUE(ids.lock(prefix, &why) && ids.load(prefix, &why)) << why;
    const FeedEvent mine{"us7", 1700000000.0, 5.0, 6.0, 10.0, 4.0, 1700000100.0};
    PollCounts counts;
    ASSERT_TRUE(feed_apply(batchOf({mine}), &writer, &ids, &counts, &why)) << why;
    EXPECT_EQ(counts.added, 1);

    const std::vector<ViewEvent> events = viewEvents(prefix);
    ASSERT_EQ(events.size(), 2u);
    const ViewEvent& written = events.back();  // by origin time
    ASSERT_EQ(written.time, mine.time);
    ASSERT_NE(ids.find("us7"), nullptr);
    EXPECT_EQ(ids.find("us7")->evid, written.evid);
    // And so it stays for the next start, which checks the lines on disk.
    FeedIdMap again;
    ASSERT_TRUE(again.load(prefix, &why)) << why;
    ASSERT_NE(again.find("us7"), nullptr);
    EXPECT_EQ(again.find("us7")->evid, written.evid);
    // A revision afterwards keeps that evid.
    FeedEvent moved = mine;
    moved.lat = 7.0;
    moved.updated += 60;
    ASSERT_TRUE(feed_apply(batchOf({moved}), &writer, &ids, &counts, &why)) << why;
    EXPECT_EQ(counts.revised, 1);
    const std::vector<ViewEvent> after = viewEvents(prefix);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after.back().evid, written.evid);
    EXPECT_EQ(after.back().lat, 7.0);
    // The revision's line names the origin the writer gave it: a new start
    // confirms it against the event table.
    FeedIdMap restarted;
    ASSERT_TRUE(restarted.load(prefix, &why)) << why;
    ASSERT_NE(restarted.find("us7"), nullptr);
    EXPECT_EQ(restarted.find("us7")->fingerprint, ids.find("us7")->fingerprint);
    EXPECT_EQ(restarted.find("us7")->fingerprint,
              feed_fingerprint(batchOf({moved}).items.at(0).event));
}

// An answer whose update time equals the one written is what was written:
// neither its changed values nor its deletion are applied. One a millisecond
// newer is.
TEST(FeedApply, AnAnswerUpdatedAtTheSameTimeIsUnchanged)
{
    ScratchDir dir;
    const std::string prefix = dir.file("db");
    GxEventWriterOptions options;
    options.sync = false;
    std::string why;
    auto writer = GxEventWriter::open(prefix, options, &why);
    ASSERT_TRUE(writer) << why;
    FeedIdMap ids;
    ASSERT_TRUE(ids.lock(prefix, &why) && ids.load(prefix, &why)) << why;
    const FeedEvent first{"us8", 1700000000.0, 5.0, 6.0, 10.0, 4.0, 1700000100.0};
    PollCounts counts;
    ASSERT_TRUE(feed_apply(batchOf({first}), writer.get(), &ids, &counts, &why)) << why;
    ASSERT_EQ(counts.added, 1);
    const std::map<std::string, std::string> written = databaseFiles(prefix);

    FeedEvent moved = first;
    moved.lat = 7.0;
    FeedEvent gone = first;
    gone.status = "deleted";
    for (const FeedEvent& same : {moved, gone}) {
        SCOPED_TRACE(same.status);
        ASSERT_TRUE(feed_apply(batchOf({same}), writer.get(), &ids, &counts, &why)) << why;
        EXPECT_EQ(counts.revised, 0);
        EXPECT_EQ(counts.deleted, 0);
        EXPECT_EQ(counts.unchanged, 1);
        EXPECT_TRUE(databaseFiles(prefix) == written);
        ASSERT_EQ(viewEvents(prefix).size(), 1u);
        EXPECT_EQ(viewEvents(prefix)[0].lat, 5.0);
    }

    moved.updated += 0.001;
    ASSERT_TRUE(feed_apply(batchOf({moved}), writer.get(), &ids, &counts, &why)) << why;
    EXPECT_EQ(counts.revised, 1);
    ASSERT_EQ(viewEvents(prefix).size(), 1u);
    EXPECT_EQ(viewEvents(prefix)[0].lat, 7.0);
    gone.updated = moved.updated + 0.001;
    ASSERT_TRUE(feed_apply(batchOf({gone}), writer.get(), &ids, &counts, &why)) << why;
    EXPECT_EQ(counts.deleted, 1);
    EXPECT_TRUE(viewEvents(prefix).empty());
}
