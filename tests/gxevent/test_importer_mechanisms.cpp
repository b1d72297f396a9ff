// Focal mechanisms from CSV columns and from the products of USGS detail
// GeoJSON, into the fmech and mt tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importer_test_util.h"

namespace {

const char* const kPlaneFields[] = {"str1", "dip1", "rake1", "str2", "dip2", "rake2"};
const char* const kAxisFields[] = {"taxazm", "taxplg", "paxazm", "paxplg", "naxazm", "naxplg"};

void expectValues(const CssRecord& r, const char* const (&fields)[6],
                  const std::vector<double>& want)
{
    for (size_t i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(r.number(fields[i]), want[i]) << fields[i];
}

// A USGS detail feature: two focal-mechanism products (the first is the
// preferred one) and a moment-tensor product with its own nodal planes,
// values as texts as USGS writes them. A collection of it, or the feature
// alone as the USGS event page serves it.
std::string detailFeature(const std::string& dip, bool alone = false)
{
    return std::string(alone ? "" : R"({"type":"FeatureCollection","features":[)") +
           R"({"type":"Feature","id":"us1000chhc",
 "properties":{"time":1517932242400,"mag":6.4,"magType":"mww","net":"us","type":"earthquake",
  "products":{
   "focal-mechanism":[
    {"source":"us","properties":{"nodal-plane-1-strike":"216","nodal-plane-1-dip":")" +
           dip + R"(",
      "nodal-plane-1-rake":"25","nodal-plane-2-strike":118,"nodal-plane-2-dip":"67",
      "nodal-plane-2-rake":"159","t-axis-azimuth":"80","t-axis-plunge":"30",
      "p-axis-azimuth":"345","p-axis-plunge":"3","n-axis-azimuth":"250","n-axis-plunge":"60",
      "eventsource":"us"}},
    {"source":"other","properties":{"nodal-plane-1-strike":"1","nodal-plane-1-dip":"2"}}],
   "moment-tensor":[
    {"source":"us","properties":{"tensor-mrr":"1.0e18","tensor-mtt":"-3.0e18",
      "tensor-mpp":"2.0e18","tensor-mrt":"0.5e18","tensor-mrp":"-2.5e18","tensor-mtp":"1.5e18",
      "scalar-moment":"5.0e18","nodal-plane-1-strike":"210","nodal-plane-1-dip":"70",
      "nodal-plane-1-slip":"20","derived-magnitude-type":"Mww"}}],
   "origin":[{"source":"us","properties":{"depth":"11"}}]}},
 "geometry":{"type":"Point","coordinates":[121.7,24.1,11.0]}})" +
           (alone ? "\n" : "]}\n");
}

}  // namespace

TEST_F(ImporterTest, CsvNodalPlaneColumnsAreStored)
{
    const std::string csv = dir.file("mechanisms.csv");
    writeFile(csv,
              "time,lat,lon,dep,mag,id,net,np1_strike,np1_dip,np1_rake,np2_strike,np2_dip,"
              "np2_rake\n"
              "2018-02-06T15:50:42Z,24.1,121.7,11,6.4,a1,us,216,71,25,118,67,159\n"
              "2018-02-06T16:50:42Z,24.1,121.7,11,5.0,a2,us,,,,,,\n"
              "2018-02-06T17:50:42Z,24.1,121.7,11,5.0,a3,us,30,45,,,,\n");
    const Outcome r = runImporter(dir, {"-o", prefix, csv});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<CssRecord> fm = tableRows(prefix, "fmech");
    ASSERT_EQ(fm.size(), 2u);  // the row without a plane has none
    EXPECT_EQ(fm[0].number("orid"), 1.0);
    expectValues(fm[0], kPlaneFields, {216, 71, 25, 118, 67, 159});
    expectValues(fm[0], kAxisFields, {-999, -999, -999, -999, -999, -999});
    EXPECT_EQ(fm[0].text("auth"), "us");
    EXPECT_EQ(fm[1].number("orid"), 3.0);
    expectValues(fm[1], kPlaneFields, {30, 45, -999, -999, -999, -999});

    // The short names, and a dip no plane can have.
    ScratchDir other;
    const std::string bad = other.file("bad.csv");
    writeFile(bad, "time,lat,lon,strike,dip,rake\n2018-02-06T15:50:42Z,24.1,121.7,216,95,25\n");
    const Outcome refused = runImporter(other, {"-o", other.file("db"), bad});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("bad.csv:2: nodal plane 1 dip"), std::string::npos) << refused.err;
}

TEST_F(ImporterTest, GeoJsonDetailProductsGiveMechanismsAndTensors)
{
    // The lone feature gives the same rows as the collection.
    ScratchDir alone;
    writeFile(alone.file("us1000chhc.geojson"), detailFeature("71", true));
    const std::string lddate = "2018-02-07T01:49:14Z";
    ASSERT_EQ(runImporter(alone, {"-o", alone.file("db"), "--lddate", lddate,
                                  alone.file("us1000chhc.geojson")})
                  .status,
              0);
    const std::string geo = dir.file("detail.geojson");
    writeFile(geo, detailFeature("71"));
    const Outcome r = runImporter(dir, {"-o", prefix, "--lddate", lddate, geo});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* table : {"event", "origin", "netmag", "fmech", "mt"}) {
        EXPECT_EQ(readFile(alone.file("db") + "." + table), readFile(prefix + "." + table))
            << table;
    }
    const std::vector<CssRecord> fm = tableRows(prefix, "fmech");
    ASSERT_EQ(fm.size(), 2u);  // the preferred product of each kind
    expectValues(fm[0], kPlaneFields, {216, 71, 25, 118, 67, 159});
    expectValues(fm[0], kAxisFields, {80, 30, 345, 3, 250, 60});
    EXPECT_EQ(fm[0].text("auth"), "us");
    expectValues(fm[1], kPlaneFields, {210, 70, 20, -999, -999, -999});
    for (const CssRecord& m : fm)
        EXPECT_EQ(m.number("orid"), 1.0);

    const std::vector<CssRecord> mt = tableRows(prefix, "mt");
    ASSERT_EQ(mt.size(), 1u);
    const char* const components[] = {"tmrr", "tmtt", "tmpp", "tmrt", "tmrp", "tmtp"};
    expectValues(mt[0], components, {1.0e18, -3.0e18, 2.0e18, 0.5e18, -2.5e18, 1.5e18});
    EXPECT_DOUBLE_EQ(mt[0].number("scm"), 5.0e18);
    EXPECT_EQ(mt[0].text("auth"), "us");

    // The view draws from them: the tensor is the event's, the first
    // mechanism its preferred one by reading order at one load date.
    const std::vector<GXEVEvent*> shown = load();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0]->pref_moment, nullptr);
    ASSERT_NE(shown[0]->pref_origin->mechanisms, nullptr);
    EXPECT_EQ(shown[0]->pref_origin->mechanisms->size(), 2);

    // A value that is no number refuses the file, naming it.
    ScratchDir other;
    const std::string bad = other.file("bad.geojson");
    writeFile(bad, detailFeature("steep"));
    const Outcome refused = runImporter(other, {"-o", other.file("db"), bad});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("properties.products.focal-mechanism[0].properties."
                               "nodal-plane-1-dip is not a number"),
              std::string::npos)
        << refused.err;
}
