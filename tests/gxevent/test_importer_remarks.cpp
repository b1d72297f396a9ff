// What the importer keeps in the comment table: full public ids, regions,
// evaluation mode and status, the file's preferred magnitude (which the view
// honours), in step through appends.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "importer_test_util.h"

namespace {

// The comment lines of each commid, values of one key joined in line order.
std::map<long, std::map<std::string, std::string>> remarks(const std::string& prefix)
{
    std::map<long, std::map<std::string, std::string>> out;
    long last = -1, lastLine = 0;
    for (const CssRecord& r : tableRows(prefix, "remark")) {
        const long commid = static_cast<long>(r.number("commid"));
        const long lineno = static_cast<long>(r.number("lineno"));
        if (commid == last) {
            EXPECT_EQ(lineno, lastLine + 1) << "commid " << commid;
        }
        last = commid;
        lastLine = lineno;
        const std::string text = r.text("remark");
        const size_t colon = text.find(": ");
        EXPECT_NE(colon, std::string::npos) << text;
        out[commid][text.substr(0, colon)] += text.substr(colon + 2);
    }
    return out;
}

const std::string kLongId =
    "quakeml:earthquake.usgs.gov/fdsnws/event/1/query?eventid=us7000abcd&format=quakeml"
    "&includeallorigins=true";

// One event with three descriptions, an evaluated origin and two magnitudes,
// the file preferring the mb; a second event without a preferred magnitude.
std::string quakeml(const std::string& secondPreferred)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<q:quakeml xmlns="http://quakeml.org/xmlns/bed/1.2" xmlns:q="http://quakeml.org/xmlns/quakeml/1.2">
 <eventParameters publicID="smi:local/ep">
  <event publicID="quakeml:earthquake.usgs.gov/fdsnws/event/1/query?eventid=us7000abcd&amp;format=quakeml&amp;includeallorigins=true">
   <description><type>earthquake name</type><text>Tohoku</text></description>
   <description><type>Flinn-Engdahl region</type><text>NEAR EAST COAST OF HONSHU</text></description>
   <description><type>region name</type><text>near the east coast of Honshu, Japan</text></description>
   <preferredOriginID>smi:o/1</preferredOriginID>
   <preferredMagnitudeID>smi:m/mb</preferredMagnitudeID>
   <origin publicID="smi:o/1"><time><value>2011-03-11T05:46:24.12Z</value></time>
    <latitude><value>38.3</value></latitude><longitude><value>142.4</value></longitude>
    <evaluationMode>manual</evaluationMode><evaluationStatus>reviewed</evaluationStatus></origin>
   <origin publicID="smi:o/auto"><time><value>2011-03-11T05:46:20Z</value></time>
    <latitude><value>38.0</value></latitude><longitude><value>142.0</value></longitude>
    <evaluationMode>automatic</evaluationMode><evaluationStatus>preliminary</evaluationStatus></origin>
   <magnitude publicID="smi:m/mb"><mag><value>6.8</value></mag><type>mb</type><originID>smi:o/1</originID></magnitude>
   <magnitude publicID="smi:m/mww"><mag><value>9.1</value></mag><type>Mww</type><originID>smi:o/1</originID></magnitude>
  </event>
  <event publicID="smi:local/event/2">
   <description><type>Flinn-Engdahl region</type><text>GREECE</text></description>)" +
           secondPreferred + R"(
   <origin publicID="smi:o/2"><time><value>2012-04-04T14:21:42Z</value></time>
    <latitude><value>38.1</value></latitude><longitude><value>22.5</value></longitude></origin>
   <magnitude publicID="smi:m/ml"><mag><value>4.1</value></mag><type>ML</type><originID>smi:o/2</originID></magnitude>
   <magnitude publicID="smi:m/mw2"><mag><value>4.3</value></mag><type>Mw</type><originID>smi:o/2</originID></magnitude>
  </event>
 </eventParameters>
</q:quakeml>
)";
}

const char* const kGeoJson = R"({"type":"FeatureCollection","features":[
 {"type":"Feature","id":"us1000chhc","properties":{"time":1517932200000,"mag":6.4,"magType":"mww",
  "place":"18km ENE of Hualian, Taiwan","status":"reviewed","type":"earthquake","net":"us"},
  "geometry":{"type":"Point","coordinates":[121.7,24.1,11.0]}},
 {"type":"Feature","id":"nc73000001","properties":{"time":1517932300000,"mag":1.2,"magType":"md",
  "place":"5km N of The Geysers, CA","status":"automatic","type":"earthquake","net":"nc"},
  "geometry":{"type":"Point","coordinates":[-122.8,38.8,2.0]}},
 {"type":"Feature","id":"ak0180001","properties":{"time":1517932400000,"mag":2.0,"magType":"ml",
  "place":null,"type":"earthquake","net":"ak"},
  "geometry":{"type":"Point","coordinates":[-150.0,61.0,30.0]}}]}
)";

}  // namespace

// Every value of the comment of each event, and the links to it from the
// event and from the preferred magnitude only.
TEST_F(ImporterTest, QuakemlRegionEvaluationPublicIdAndPreferredMagnitudeAreKept)
{
    const std::string file = dir.file("two.xml");
    writeFile(file, quakeml(""));
    const Outcome r = runImporter(dir, {"-o", prefix, file});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::vector<CssRecord> events = tableRows(prefix, "event");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text("evname"), "us7000abcd");
    EXPECT_EQ(events[1].text("evname"), "2");
    // Each event's comment is numbered by its evid.
    for (const CssRecord& e : events)
        EXPECT_EQ(e.number("commid"), e.number("evid"));
    const auto all = remarks(prefix);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at(1), (std::map<std::string, std::string>{
                             {"public id", kLongId},
                             {"region", "near the east coast of Honshu, Japan"},
                             {"evaluation mode", "manual"},
                             {"evaluation status", "reviewed"},
                             {"preferred magnitude", "mb 6.80"}}));
    // No preferred magnitude named; the public id's tail is not the id.
    EXPECT_EQ(all.at(2), (std::map<std::string, std::string>{
                             {"public id", "smi:local/event/2"}, {"region", "GREECE"}}));
    // The long id takes two lines of 80 characters: 6 lines and 2.
    EXPECT_EQ(tableRows(prefix, "remark").size(), 8u);

    std::map<std::string, double> commidByType;
    for (const CssRecord& m : tableRows(prefix, "netmag"))
        commidByType[m.text("magtype")] = m.number("commid");
    EXPECT_EQ(commidByType, (std::map<std::string, double>{
                                {"mb", 1}, {"Mww", -1}, {"ML", -1}, {"Mw", -1}}));

    // The view shows the magnitude the file prefers, else the one the type
    // rank gives.
    const std::vector<GXEVEvent*> shown = load();
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_NE(shown[0]->pref_magnitude, nullptr);
    EXPECT_STREQ(shown[0]->pref_magnitude->magtype, "mb");
    EXPECT_DOUBLE_EQ(shown[0]->pref_magnitude->magnitude, 6.8);
    ASSERT_NE(shown[1]->pref_magnitude, nullptr);
    EXPECT_STREQ(shown[1]->pref_magnitude->magtype, "Mw");
}

// A file preferring the magnitude the rank would pick anyway, or one that is
// the event's only magnitude, is recorded the same way or not at all; the
// picture is the same.
TEST_F(ImporterTest, PreferredMagnitudeIsRecordedOnlyWhenThereIsAChoice)
{
    const std::string file = dir.file("two.xml");
    writeFile(file, quakeml("<preferredMagnitudeID>smi:m/ml</preferredMagnitudeID>"));
    ASSERT_EQ(runImporter(dir, {"-o", prefix, file}).status, 0);
    EXPECT_EQ(remarks(prefix).at(2).at("preferred magnitude"), "ML 4.10");
    const std::vector<GXEVEvent*> shown = load();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_STREQ(shown[1]->pref_magnitude->magtype, "ML");

    // GeoJSON gives one magnitude per event: nothing to prefer, no netmag
    // row names a comment.
    ScratchDir other;
    const std::string geo = other.file("week.geojson");
    writeFile(geo, kGeoJson);
    const std::string db = other.file("db");
    ASSERT_EQ(runImporter(other, {"-o", db, geo}).status, 0);
    for (const CssRecord& m : tableRows(db, "netmag"))
        EXPECT_EQ(m.number("commid"), -1.0);
}

// GeoJSON and CSV places become the region, the USGS review status the
// evaluation; an event with nothing to say has no comment.
TEST_F(ImporterTest, GeoJsonAndCsvPlacesAndStatusAreKept)
{
    const std::string geo = dir.file("week.geojson");
    writeFile(geo, kGeoJson);
    ASSERT_EQ(runImporter(dir, {"-o", prefix, geo}).status, 0);
    const std::vector<CssRecord> events = tableRows(prefix, "event");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].number("commid"), 1.0);
    EXPECT_EQ(events[1].number("commid"), 2.0);
    EXPECT_EQ(events[2].number("commid"), -1.0);  // no place, no status
    const auto all = remarks(prefix);
    EXPECT_EQ(all, (std::map<long, std::map<std::string, std::string>>{
                       {1,
                        {{"region", "18km ENE of Hualian, Taiwan"},
                         {"evaluation mode", "manual"},
                         {"evaluation status", "reviewed"}}},
                       {2, {{"region", "5km N of The Geysers, CA"}, {"evaluation mode", "automatic"}}},
                   }));

    ScratchDir other;
    const std::string csv = other.file("usgs.csv");
    writeFile(csv,
              "time,latitude,longitude,depth,mag,magType,id,place,type,status\n"
              "2018-02-06T15:50:42.260Z,24.1,121.7,11,6.4,mww,us1000chhc,"
              "\"18km ENE of Hualian, Taiwan\",earthquake,reviewed\n"
              "2018-02-06T16:00:00Z,38.8,-122.8,2,1.2,md,nc73000001,,earthquake,deleted\n");
    const std::string db = other.file("db");
    ASSERT_EQ(runImporter(other, {"-o", db, csv}).status, 0);
    EXPECT_EQ(remarks(db), (std::map<long, std::map<std::string, std::string>>{
                               {1,
                                {{"region", "18km ENE of Hualian, Taiwan"},
                                 {"evaluation mode", "manual"},
                                 {"evaluation status", "reviewed"}}},
                               {2, {{"evaluation status", "deleted"}}},
                           }));
}

// Appended events get new evids, and their comments and the netmag rows that
// name them move with them.
TEST_F(ImporterTest, AppendedCommentsMoveWithTheirEvents)
{
    const std::string geo = dir.file("week.geojson");
    writeFile(geo, kGeoJson);
    ASSERT_EQ(runImporter(dir, {"-o", prefix, geo}).status, 0);
    const std::string file = dir.file("two.xml");
    writeFile(file, quakeml(""));
    const Outcome r = runImporter(dir, {"--append", "-o", prefix, file});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::vector<CssRecord> events = tableRows(prefix, "event");
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3].text("evname"), "us7000abcd");
    EXPECT_EQ(events[3].number("evid"), 4.0);
    EXPECT_EQ(events[3].number("commid"), 4.0);
    EXPECT_EQ(events[4].number("commid"), 5.0);
    const auto all = remarks(prefix);
    EXPECT_EQ(all.at(4).at("public id"), kLongId);
    EXPECT_EQ(all.at(4).at("preferred magnitude"), "mb 6.80");
    EXPECT_EQ(all.at(5).at("region"), "GREECE");
    EXPECT_EQ(all.at(1).at("region"), "18km ENE of Hualian, Taiwan");
    for (const CssRecord& m : tableRows(prefix, "netmag"))
        EXPECT_EQ(m.number("commid"), m.text("magtype") == "mb" ? 4.0 : -1.0) << m.text("magtype");
    const std::vector<GXEVEvent*> shown = load();  // in origin-time order
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0]->evid, 4);
    EXPECT_STREQ(shown[0]->pref_magnitude->magtype, "mb");
}

// An absurdly long id fills at most 10 comment lines; the name keeps its tail.
TEST_F(ImporterTest, ALongPublicIdTakesAtMostTenLines)
{
    const std::string id = std::string(2000, 'x') + "us1000chhc";
    const std::string geo = dir.file("long.geojson");
    writeFile(geo, R"({"type":"FeatureCollection","features":[{"type":"Feature","id":")" + id +
                       R"(","properties":{"time":1517932200000},"geometry":{"type":"Point",)"
                       R"("coordinates":[121.7,24.1,11.0]}}]})");
    ASSERT_EQ(runImporter(dir, {"-o", prefix, geo}).status, 0);
    EXPECT_EQ(tableRows(prefix, "event").at(0).text("evname"), "xxxxxus1000chhc");
    const std::vector<CssRecord> lines = tableRows(prefix, "remark");
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(remarks(prefix).at(1).at("public id"), id.substr(0, 690));
}

// FDSN event text: the location name is the region; the 16-character
// EventID loses its first character in the name and is kept whole.
TEST_F(ImporterTest, FdsnTextLocationNameIsTheRegion)
{
    const std::string text = dir.file("events.fdsn");
    writeFile(text,
              "#EventID|Time|Latitude|Longitude|Depth/km|Author|Catalog|Contributor|"
              "ContributorID|MagType|Magnitude|MagAuthor|EventLocationName|EventType\n"
              "20120404_0000041|2012-04-04T14:21:42.3|38.1|22.5|12|NOA|NOA|NOA|41|ML|4.1|NOA|"
              "SOUTHERN GREECE|earthquake\n");
    const Outcome r = runImporter(dir, {"-o", prefix, text});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tableRows(prefix, "event").at(0).text("evname"), "0120404_0000041");
    EXPECT_EQ(remarks(prefix), (std::map<long, std::map<std::string, std::string>>{
                                   {1, {{"public id", "20120404_0000041"},
                                        {"region", "SOUTHERN GREECE"}}}}));
}
