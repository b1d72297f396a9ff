// The catalogue readers: one set of bounds and number rules in every format,
// bounded nesting, fresh ids for duplicates, and events handed on one at a
// time as the input streams in.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "catalogue.h"
#include "extras.h"

namespace {

enum class Format { GeoJson, QuakeMl, Csv };

struct Read {
    bool ok = false;
    std::string error;
    Catalogue catalogue;
};

// The names given to the readers open their messages, so the expected texts in the tests depend on
// them. The text is copied by length, so input that is not valid UTF-8 reaches the reader
// unchanged.
Read readText(Format format, const std::string& text)
{
    Read r;
    const QByteArray data = QByteArray::fromStdString(text);
    switch (format) {
    case Format::GeoJson:
        r.ok = read_geojson(data, "cat.geojson", &r.catalogue, &r.error);
        break;
    case Format::QuakeMl:
        r.ok = read_quakeml(data, "cat.xml", &r.catalogue, &r.error);
        break;
    case Format::Csv:
        r.ok = read_csv(data, "cat.csv", &r.catalogue, &r.error);
        break;
    }
    return r;
}

// One event with the given values, written in each format. Depth in km.
struct Values {
    // The values are text and not numbers, so that a test can put a malformed one such as "0x10"
    // into a document exactly as written.
    std::string time = "2018-02-06T15:50:42.4Z", lat = "24.1737", lon = "121.653", depth = "10.64",
                mag = "6.4";
};

std::string geojson(const Values& v)
{
    // GeoJSON times are milliseconds; the other fields are numbers.
    double epoch = 0;
    std::string ms = v.time;
    // The start of the year 3000, 32503680000 s, becomes 32503680000000 ms. A time that cannot be
    // parsed stays as it is, for the reader to judge.
    if (parse_time_text(v.time, &epoch))
        ms = std::to_string(static_cast<long long>(epoch * 1000.0));
    return "{\"type\":\"FeatureCollection\",\"features\":[\n"
           "{\"type\":\"Feature\",\"id\":\"us1\",\"properties\":{\"time\":" + ms + ",\"mag\":" +
           v.mag + "},\n\"geometry\":{\"type\":\"Point\",\"coordinates\":[" + v.lon + "," + v.lat +
           "," + v.depth + "]}}]}\n";
}

// An empty id leaves the publicID attribute out altogether, which is how the tests make an origin
// without an id.
std::string quakemlOrigin(const std::string& id, const Values& v)
{
    // QuakeML depths are metres.
    double km = 0;
    // A depth of 10.64 is written as 10640.000000. Text that is no decimal number is passed on
    // unchanged, so the reader meets the malformed value itself.
    const std::string metres =
        decimal_number(v.depth, &km) ? std::to_string(km * 1000.0) : v.depth;
    return "<origin" + (id.empty() ? std::string() : " publicID=\"" + id + "\"") +
           ">\n<time><value>" + v.time + "</value></time>\n<latitude><value>" + v.lat +
           "</value></latitude>\n<longitude><value>" + v.lon +
           "</value></longitude>\n<depth><value>" + metres + "</value></depth>\n</origin>\n";
}

std::string quakeml(const std::string& inside)
{
    return "<?xml version=\"1.0\"?>\n<q:quakeml xmlns=\"http://quakeml.org/xmlns/bed/1.2\" "
           "xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\">\n<eventParameters>\n" +
           inside + "</eventParameters>\n</q:quakeml>\n";
}

std::string quakeml(const Values& v)
{
    return quakeml("<event publicID=\"e1\">\n" + quakemlOrigin("o1", v) +
                   "<magnitude publicID=\"m1\"><mag><value>" + v.mag +
                   "</value></mag></magnitude>\n</event>\n");
}

std::string csv(const Values& v)
{
    return "time,latitude,longitude,depth,mag,id\n" + v.time + "," + v.lat + "," + v.lon + "," +
           v.depth + "," + v.mag + ",us1\n";
}

std::string document(Format f, const Values& v)
{
    return f == Format::GeoJson ? geojson(v) : f == Format::QuakeMl ? quakeml(v) : csv(v);
}

const Format kFormats[] = {Format::GeoJson, Format::QuakeMl, Format::Csv};
const char* name(Format f)
{
    return f == Format::GeoJson ? "geojson" : f == Format::QuakeMl ? "quakeml" : "csv";
}

}  // namespace

TEST(CatalogueReaders, EveryFormatHasTheSameBounds)
{
    const struct {
        const char* label;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer.
        void (*set)(Values*);
        const char* field;     // named in the message of every format
        const char* outside;   // "<value> is outside <range>"
    } cases[] = {
        {"latitude 95", [](Values* v) { v->lat = "95"; }, "latitude", "95 is outside -90..90"},
        {"longitude 400", [](Values* v) { v->lon = "400"; }, "longitude", "400 is outside -360..360"},
        {"depth 9000 km", [](Values* v) { v->depth = "9000"; }, "depth (km)", "9000 is outside -10..7000"},
        {"magnitude 99", [](Values* v) { v->mag = "99"; }, "mag", "99 is outside -10..12"},
        {"magnitude -99", [](Values* v) { v->mag = "-99"; }, "mag", "-99 is outside -10..12"},
        {"year 3500", [](Values* v) { v->time = "3500-01-01T00:00:00"; }, "time", "is outside"},
        {"a second past the year 3000", [](Values* v) { v->time = "3000-01-01T00:00:01"; }, "time",
         "is outside"},
        {"a second before the year 1000", [](Values* v) { v->time = "0999-12-31T23:59:59"; },
         "time", "is outside"},
    };
    for (const Format f : kFormats) {
        SCOPED_TRACE(name(f));
        // The unchanged document must be accepted first; otherwise the refusals below could come
        // from a fault in the document itself.
        const Read good = readText(f, document(f, Values()));
        ASSERT_TRUE(good.ok) << good.error;
        ASSERT_EQ(good.catalogue.events.size(), 1u);
        // For QuakeML this also covers the way from kilometres to metres and back, hence a
        // comparison that allows for rounding.
        EXPECT_DOUBLE_EQ(good.catalogue.events[0].origins[0].depth, 10.64);
        // The bounds themselves are inside.
        for (const char* time : {"1000-01-01T00:00:00", "3000-01-01T00:00:00"}) {
            Values edge;
            edge.time = time;
            const Read r = readText(f, document(f, edge));
            EXPECT_TRUE(r.ok) << time << ": " << r.error;
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            Values v;
            // One field is changed per case, so the refusal can be put down to that field.
            c.set(&v);
            const Read r = readText(f, document(f, v));
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.error.find(c.field), std::string::npos) << r.error;
            // The depth is reported in kilometres in every format: QuakeML holds 9000000 metres
            // here, yet the message must say 9000.
            EXPECT_NE(r.error.find(c.outside), std::string::npos) << r.error;
            // "<file>:<line>: ..." with the line of the field.
            const std::string prefix = std::string("cat.") + (f == Format::GeoJson ? "geojson:"
                                                              : f == Format::QuakeMl ? "xml:"
                                                                                     : "csv:2: ");
            // rfind with position 0 tests whether the message starts with the prefix. The line
            // number is compared for CSV alone; for the other two the file name and colon are
            // enough.
            EXPECT_EQ(r.error.rfind(prefix, 0), 0u) << r.error;
        }
    }
}

TEST(CatalogueReaders, NumbersAreDecimalOnly)
{
    for (const char* text : {" 10", "10 "}) {
        double v = 0;
        // decimal_number itself refuses blanks, so the readers have to trim a field before they
        // call it, as the next loop checks.
        EXPECT_FALSE(decimal_number(text, &v)) << text;
    }
    // Blanks around a field are no part of its number in either format.
    for (const Format f : {Format::QuakeMl, Format::Csv}) {
        Values blanks;
        blanks.lon = " 16 ";
        const Read r = readText(f, document(f, blanks));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.catalogue.events.at(0).origins.at(0).lon, 16.0);
    }
    for (const char* text : {"0x10", "inf", "nan", "1e5x", "", "+", "1e", "1 6"}) {
        SCOPED_TRACE(text);
        double v = 0;
        // strtod would take "0x10", "inf" and "nan", and would stop early but succeed on "1e5x",
        // "1e" and "1 6". A number therefore needs its own check of the form and of the end of the
        // text.
        EXPECT_FALSE(decimal_number(text, &v));
        // GeoJSON is not in this list because these texts, standing unquoted, would break the JSON
        // syntax before any field is looked at.
        for (const Format f : {Format::QuakeMl, Format::Csv}) {
            SCOPED_TRACE(name(f));
            Values values;
            values.lon = text;
            const Read r = readText(f, document(f, values));
            EXPECT_FALSE(r.ok);
            // The message quotes the text as found. An empty field is reported the same way, as
            // '', and not as a missing one.
            EXPECT_NE(r.error.find("longitude '" + std::string(text) + "' is not a decimal number"),
                      std::string::npos)
                << r.error;
        }
    }
    for (const char* text : {"16", "-0.5", "+1.25e1", ".5", "5."}) {
        double v = 0;
        // A leading plus sign is allowed, and digits may be missing on one side of the point,
        // though not on both.
        EXPECT_TRUE(decimal_number(text, &v)) << text;
    }
    Values hexTime;
    hexTime.time = "0x10";
    EXPECT_FALSE(readText(Format::Csv, csv(hexTime)).ok);
}

TEST(CatalogueReaders, NestingIsBoundedWithAMessage)
{
    // 300,000 nested elements used to overflow the stack when the tree was freed.
    std::string deep;
    for (int i = 0; i < 300000; ++i)
        deep += "<a>";
    const Read xml = readText(Format::QuakeMl, quakeml("<event publicID=\"e1\">" + deep));
    EXPECT_FALSE(xml.ok);
    // quakeml, eventParameters and event take levels 1 to 3, so the 30th <a> is level 33. The
    // event tag is 21 characters long and 30 times <a> adds 90, which gives column 111.
    EXPECT_EQ(xml.error, "cat.xml:4:111: XML nested deeper than 32 elements");

    const std::string arrays(300000, '[');
    const Read json = readText(Format::GeoJson, "{\"type\":\"FeatureCollection\",\"features\":[\n"
                                                "{\"properties\":{\"x\":" + arrays);
    EXPECT_FALSE(json.ok);
    EXPECT_EQ(json.error, "cat.geojson:2:48: JSON nested deeper than 32 levels");

    // Real catalogues nest far less: a moment tensor sits eight deep.
    const Read tensor = readText(
        Format::QuakeMl,
        quakeml("<event publicID=\"e1\">" + quakemlOrigin("o1", Values()) +
                "<focalMechanism><momentTensor><tensor><Mrr><value>1</value></Mrr><Mtt><value>2"
                "</value></Mtt><Mpp><value>3</value></Mpp><Mrt><value>4</value></Mrt><Mrp><value>"
                "5</value></Mrp><Mtp><value>6</value></Mtp></tensor></momentTensor>"
                "</focalMechanism></event>\n"));
    ASSERT_TRUE(tensor.ok) << tensor.error;
    // Mtp is the last of the six components and belongs in slot 5.
    EXPECT_DOUBLE_EQ(tensor.catalogue.events[0].moments.at(0).m[5], 6.0);
}

TEST(CatalogueReaders, DuplicateAndMissingIdsGetFreshDistinctIds)
{
    const Read r = readText(
        Format::QuakeMl,
        quakeml("<event publicID=\"e1\">\n<preferredOriginID>o1</preferredOriginID>\n" +
                quakemlOrigin("o1", Values()) + quakemlOrigin("o1", Values()) +
                quakemlOrigin("", Values()) +
                "<magnitude publicID=\"m1\"><mag><value>5</value></mag></magnitude>\n"
                "<magnitude publicID=\"m1\"><mag><value>6</value></mag></magnitude>\n</event>\n"));
    ASSERT_TRUE(r.ok) << r.error;
    const ImpEvent& e = r.catalogue.events.at(0);
    ASSERT_EQ(e.origins.size(), 3u);
    EXPECT_EQ(e.origins[0].id, "o1");
    EXPECT_EQ(e.origins[1].id, "e1#origin1");
    EXPECT_EQ(e.origins[2].id, "e1#origin2");
    // Compares addresses, because the first two origins were written with the same id and values.
    // The preferred id must lead to the one that kept o1.
    EXPECT_EQ(e.preferredOrigin(), &e.origins[0]);
    // The number counts the fresh ids of the whole event: the origins used 1 and 2, so the
    // magnitude gets 3.
    EXPECT_EQ(e.magnitudes[1].id, "e1#magnitude3");
    EXPECT_EQ(r.catalogue.notes,
              (std::vector<std::string>{
                  "cat.xml:4:21: event e1: origin publicID o1 used twice is given the id e1#origin1",
                  "cat.xml:4:21: event e1: origin without publicID is given the id e1#origin2",
                  "cat.xml:4:21: event e1: magnitude publicID m1 used twice is given the id "
                  "e1#magnitude3"}));
}

TEST(CatalogueReaders, EventsArriveOneAtATime)
{
    // Two good features, then broken JSON: both events reach the sink before
    // the reader stops at the fault.
    const std::string one = geojson(Values());
    const std::string feature = one.substr(one.find("{\"type\":\"Feature\""));
    // The last "]}" closes the features array and the document. Searching from the front would
    // find the end of the coordinates and cut the feature short.
    const std::string body = feature.substr(0, feature.rfind("]}"));
    const std::string text = "{\"type\":\"FeatureCollection\",\"features\":[" + body + "," + body +
                             ",{\"type\":\"Feature\",";
    for (const Format f : kFormats) {
        SCOPED_TRACE(name(f));
        // The CSV input is the header with one row, the same row again without the header, and a
        // short row that starts with no valid time. QuakeML gets an empty text here and is skipped
        // below.
        const std::string input = f == Format::GeoJson ? text
                                  : f == Format::Csv   ? csv(Values()) + csv(Values()).substr(37) +
                                                           "x,1,2\n"
                                                       : "";
        if (input.empty())
            continue;
        QBuffer buffer;
        // QBuffer ignores setData once it is open, so the data has to be set first.
        buffer.setData(QByteArray::fromStdString(input));
        buffer.open(QIODevice::ReadOnly);
        std::vector<std::string> got;
        // Returning true lets the reader carry on. The other two members stay null, and the
        // readers must manage without them.
        const EventSink sink{[&](ImpEvent&& e, std::string*) {
                                 got.push_back(e.id);
                                 return true;
                             },
                             nullptr, nullptr};
        std::string error;
        const bool ok = f == Format::GeoJson ? read_geojson(buffer, "s", sink, &error)
                                             : read_csv(buffer, "s", sink, &error);
        EXPECT_FALSE(ok);
        // Events already handed on are not taken back when the reading fails, so a caller must
        // expect a sink that was fed even though the result is false.
        EXPECT_EQ(got.size(), 2u) << error;
    }

    // A sink that refuses stops the reading with its own message.
    QBuffer buffer;
    buffer.setData(QByteArray::fromStdString(
        quakeml("<event publicID=\"a\">" + quakemlOrigin("o", Values()) + "</event>\n<event publicID=\"b\">" +
                quakemlOrigin("o", Values()) + "</event>\n")));
    buffer.open(QIODevice::ReadOnly);
    int calls = 0;
    std::string error;
    // The reason goes into the string argument. It must come back as the whole error, without a
    // file name or position, and event b must not reach the sink.
    const EventSink refuse{[&](ImpEvent&&, std::string* why) {
                               ++calls;
                               *why = "full";
                               return false;
                           },
                           nullptr, nullptr};
    EXPECT_FALSE(read_quakeml(buffer, "s", refuse, &error));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error, "full");
}

// Inputs the fuzz targets found faults with, kept as cases of the normal suite.
TEST(CatalogueReaders, FuzzFindings)
{
    const struct {
        const char* label;
        Format format;
        // A std::string built with an explicit length holds the bytes as they are, including those
        // that are not valid UTF-8.
        std::string input;
        const char* error;  // empty: accepted
    } cases[] = {
        // RapidJSON's full-precision number conversion took clz(0) on a zero
        // significand ("0e51"); numbers are now read with strtod.
        {"zero with an exponent", Format::GeoJson,
         std::string("0e51u\\\"FtuuCeol\\\"ube05\x97" "be051u\\u00\"FtuCe\xff\xff\xff\xff", 24),
         "cat.geojson:1:5: not a GeoJSON FeatureCollection with a features array"},
        {"zero with an exponent in a feature", Format::GeoJson,
         geojson([] {
             Values v;
             // Both values are valid JSON numbers equal to zero, whatever the exponent, and zero
             // lies inside the bounds of latitude and depth.
             v.lat = "0e51";
             v.depth = "0e-400";
             return v;
         }()),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Read r = readText(c.format, c.input);
        EXPECT_EQ(r.ok, *c.error == 0) << r.error;
        // For an accepted input this also checks that the reader left the error text empty.
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(CatalogueReaders, StationListsTakeTheSameNumbers)
{
    char pattern[] = "/tmp/vexkit_stations_XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    // mkstemp is needed just for a unique name; the rows are written through a stream that opens
    // the path again.
    close(fd);
    const std::string path = pattern;
    const struct {
        const char* row;
        const char* error;  // after "<path>:2: "; empty: accepted
    } cases[] = {
        {"IU,ANMO,34.9459,-106.4572,1850,2002-06-09,Albuquerque", ""},
        {"IU,ANMO,34.9459,0x10,1850,2002-06-09,Albuquerque", "lon '0x10' is not a decimal number"},
        {"IU,ANMO,95,10,1850,2002-06-09,Albuquerque", "lat 95 is outside -90..90"},
        {"IU,ANMO,34,10,1e9,2002-06-09,Albuquerque", "elev_m 1000000000 is outside -12000..9000"},
        {"IU,,34,10,0,,x", "sta '' is not a station code of 1 to 6 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // The unnamed stream is destroyed at the end of the statement, so the row is flushed and
        // the file closed before read_stations opens it. Opening for writing also empties the
        // file, so rows of earlier cases do not remain.
        std::ofstream(path) << "net,sta,lat,lon,elev_m,ondate,name\n" << c.row << "\n";
        std::vector<ImpStation> stations;
        std::string error;
        EXPECT_EQ(read_stations(path, &stations, &error), *c.error == 0) << error;
        if (*c.error) {
            // The whole message is compared. The height 1e9 is a proper decimal number and fails
            // on its range, where it is printed as 1000000000.
            EXPECT_EQ(error, path + ":2: " + c.error);
        }
    }
    // The loop uses EXPECT checks, which do not leave the test, so the file is removed even after
    // a failed case.
    std::remove(path.c_str());
}
