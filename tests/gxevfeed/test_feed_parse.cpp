// Reading feed answers: the facts the catalogue readers do not keep (update
// times, deletions), FDSN text, and the limits that refuse an answer whole.
#include <gtest/gtest.h>

#include "feed_apply.h"
#include "feed_parse.h"
#include "feed_test_support.h"

using namespace feedtest;

namespace {

FeedBatch parseOk(const std::string& body, FeedFormat format = FeedFormat::Auto)
{
    FeedBatch b;
    std::string error;
    EXPECT_TRUE(parse_feed(body, format, "feed", &b, &error)) << error;
    return b;
}

std::string parseError(const std::string& body, FeedFormat format = FeedFormat::Auto)
{
    FeedBatch b;
    std::string error;
    EXPECT_FALSE(parse_feed(body, format, "feed", &b, &error));
    EXPECT_TRUE(b.items.empty());
    return error;
}

const FeedItem* item(const FeedBatch& b, const std::string& id)
{
    for (const FeedItem& i : b.items)
        if (i.event.id == id)
            return &i;
    return nullptr;
}

const FeedEvent kOne{"us1", 1700000000.0, 10.0, 20.0, 10.0, 5.0, 1700000100.0};
const FeedEvent kTwo{"us2", 1700000300.0, -30.0, 140.0, 35.0, 4.5, 1700000400.0};

FeedEvent asDeleted(FeedEvent e)
{
    e.status = "deleted";
    return e;
}

}  // namespace

// Each format gives the same events, with their update times where the format
// carries one, and its deletions as deletions.
TEST(FeedParse, FormatsGiveEventsUpdatesAndDeletions)
{
    struct Case {
        const char* name;
        std::string body;
        std::string prefix;  // of the public ids
        bool hasUpdated;
    };
    const std::vector<FeedEvent> events{kOne, asDeleted(kTwo)};
    for (const Case& c : {Case{"geojson", geojson(events), "", true},
                          Case{"quakeml", quakeml(events), "smi:test/", true},
                          Case{"text", fdsnText(events), "", false}}) {
        SCOPED_TRACE(c.name);
        const FeedBatch b = parseOk(c.body);
        ASSERT_EQ(b.items.size(), 2u);
        const FeedItem* one = item(b, c.prefix + "us1");
        const FeedItem* two = item(b, c.prefix + "us2");
        ASSERT_TRUE(one && two);
        EXPECT_FALSE(one->deleted);
        EXPECT_TRUE(two->deleted);
        ASSERT_NE(one->event.preferredOrigin(), nullptr);
        EXPECT_NEAR(one->event.preferredOrigin()->lat, 10.0, 1e-9);
        EXPECT_NEAR(one->event.preferredOrigin()->time, kOne.time, 1e-3);
        ASSERT_EQ(one->event.magnitudes.size(), 1u);
        EXPECT_NEAR(one->event.magnitudes[0].value, 5.0, 1e-9);
        if (c.hasUpdated)
            EXPECT_NEAR(one->updated, kOne.updated, 1e-3);
        else
            EXPECT_TRUE(std::isnan(one->updated));
    }
}

// A withdrawn GeoJSON feature needs no usable values; features without an id
// cannot be followed and are counted, not written.
TEST(FeedParse, GeojsonDeletionsAndFeaturesWithoutId)
{
    const std::string body =
        "{\"type\":\"FeatureCollection\",\"features\":["
        "{\"type\":\"Feature\",\"id\":\"us9\",\"properties\":{\"status\":\"deleted\","
        "\"updated\":1700000000000},\"geometry\":null},"
        "{\"type\":\"Feature\",\"properties\":{\"time\":1700000000000},"
        "\"geometry\":{\"type\":\"Point\",\"coordinates\":[1,2,3]}}]}";
    const FeedBatch b = parseOk(body);
    ASSERT_EQ(b.items.size(), 1u);
    EXPECT_TRUE(b.items[0].deleted);
    EXPECT_EQ(b.items[0].event.id, "us9");
    EXPECT_EQ(b.withoutId, 1);
}

// One bad event, too deep a nesting, a DTD: the whole answer is refused.
TEST(FeedParse, BrokenAnswersAreRefusedWhole)
{
    std::string deepJson = "{\"type\":\"FeatureCollection\",\"features\":[],\"x\":";
    std::string deepXml = "<?xml version=\"1.0\"?><quakeml><eventParameters>";
    for (int i = 0; i < 100; ++i) {
        deepJson += "[";
        deepXml += "<a>";
    }
    struct Case {
        const char* name;
        std::string body;
        FeedFormat format;
        std::string message;
    };
    const std::string deeper = "nested deeper than " + std::to_string(kFeedMaxNesting);
    FeedEvent far = kTwo;
    far.lat = 95.0;
    const Case cases[] = {
        {"deep json", deepJson + std::string(100, ']') + "}", FeedFormat::Auto,
         "JSON " + deeper},
        {"deep xml", deepXml, FeedFormat::Auto, "XML " + deeper},
        {"dtd", "<?xml version=\"1.0\"?><!DOCTYPE q [<!ENTITY a \"aaaa\">]><q>&a;</q>",
         FeedFormat::Auto, "document type declaration"},
        {"bad latitude geojson", geojson({kOne, far}), FeedFormat::Auto, "(id us2): latitude"},
        {"bad latitude text", fdsnText({kOne, far}), FeedFormat::Auto,
         "feed:3: latitude '95.000000' is not a latitude"},
        {"cut json", geojson({kOne}).substr(0, 100), FeedFormat::Auto, "JSON error"},
        {"text field count", "#EventID|Time|Latitude|Longitude\nus1|2023-11-14T22:13:20|1\n",
         FeedFormat::Auto, "feed:2: 3 fields, 4 expected"},
        {"text header", "#Time|Latitude\n", FeedFormat::FdsnText, "header must name"},
        {"geojson as text", geojson({kOne}), FeedFormat::FdsnText, "feed:1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = parseError(c.body, c.format);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// FDSN text without a header takes the standard columns in order; the header
// may order them otherwise; blank lines are skipped.
TEST(FeedParse, FdsnTextColumns)
{
    const FeedBatch plain =
        parseOk("us5|2023-11-14T22:13:20|1.5|2.5|7.0|us|us|us|us5|ML|3.1|us|Place\n\n");
    ASSERT_EQ(plain.items.size(), 1u);
    EXPECT_NEAR(plain.items[0].event.preferredOrigin()->lon, 2.5, 1e-9);
    EXPECT_NEAR(plain.items[0].event.preferredOrigin()->depth, 7.0, 1e-9);
    const FeedBatch reordered = parseOk(
        "# Latitude | EventID | Longitude | Time | Magnitude\n4|ev7|5|2023-11-14T22:13:20Z|\n");
    ASSERT_EQ(reordered.items.size(), 1u);
    EXPECT_EQ(reordered.items[0].event.id, "ev7");
    EXPECT_NEAR(reordered.items[0].event.preferredOrigin()->lat, 4.0, 1e-9);
    EXPECT_TRUE(reordered.items[0].event.magnitudes.empty());
    EXPECT_TRUE(parseOk("").items.empty());
}

// The fingerprint follows what the rows show, not the update time.
TEST(FeedParse, FingerprintFollowsValues)
{
    FeedEvent moved = kOne;
    moved.lat += 0.01;
    FeedEvent touched = kOne;
    touched.updated += 500;
    const auto print = [](const FeedEvent& e) {
        return feed_fingerprint(parseOk(geojson({e})).items.at(0).event);
    };
    EXPECT_EQ(print(kOne), print(touched));
    EXPECT_NE(print(kOne), print(moved));
}
