// GeoJSON earthquake feeds (the USGS form): a FeatureCollection of Point
// features with properties time (ms), mag, magType, place, type, net, nst and
// geometry [longitude, latitude, depth km], or one such Feature (a USGS
// event detail, with its products). Read with RapidJSON's SAX reader,
// one feature at a time, so memory follows the largest feature, not the file.
#include <QIODevice>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <vector>

#include <string_view>

#include "catalogue.h"

namespace {

// RapidJSON input stream over a device, counting lines and columns for
// messages. A NUL byte reads as the end of the input, which the parser then
// reports as an error.
class DeviceStream {
public:
    using Ch = char;

    // The buffer holds 65536 bytes. It must be filled before the parser starts, because Peek()
    // looks at the buffer and does not read the device.
    explicit DeviceStream(QIODevice& in) : in_(in), buffer_(1 << 16)
    {
        fill();
        // A UTF-8 byte-order mark, as some editors write it, is no JSON.
        if (end_ >= 3 && std::string_view(buffer_.data(), 3) == "\xEF\xBB\xBF")
            pos_ = 3;
    }

    // pos_ == end_ means the end of the input, not just of the buffer, since Take() refills as
    // soon as the last byte is gone.
    Ch Peek() const { return pos_ < end_ ? buffer_[pos_] : '\0'; }
    Ch Take()
    {
        const Ch c = Peek();
        if (pos_ < end_) {
            ++pos_;
            ++count_;
            // The parser holds a value whole before it hands it over: past the
            // limit, end the input so that what it holds stays bounded.
            if (count_ - mark_ > max_field_bytes()) {
                overflow_ = true;
                // With both at 0, Peek() gives NUL from now on and Take() no longer reaches
                // fill(). The parser stops with an error, which read_geojson() reports as an
                // overlong value by asking overflow() first.
                pos_ = end_ = 0;
                return c;
            }
            // Counted after the newline is taken, so the next byte is at column 1 of the new line.
            if (c == '\n') {
                ++line_;
                lineStart_ = count_;
            }
            if (pos_ == end_)
                fill();
        }
        return c;
    }
    // Counts bytes taken since the start, across refills; a skipped byte-order mark is not in it.
    size_t Tell() const { return count_; }
    long line() const { return line_; }
    // The column of the next byte to be taken, counted from 1 and in bytes: after three bytes of a
    // line it is 4.
    long column() const { return static_cast<long>(count_ - lineStart_) + 1; }

    // Called at each value the parser hands over: where the next one starts.
    void mark()
    {
        // The limit in Take() is measured from here, so blanks and punctuation before the next
        // value count towards it too.
        mark_ = count_;
        markLine_ = line_;
        markColumn_ = column();
    }
    // The input went on longer than the limit since the last mark.
    bool overflow() const { return overflow_; }
    long markLine() const { return markLine_; }
    long markColumn() const { return markColumn_; }

    // Output is not used by a reader.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    void fill()
    {
        // read() gives 0 at the end and a negative value on an error; both leave an empty buffer,
        // which ends the input.
        const qint64 n = in_.read(buffer_.data(), static_cast<qint64>(buffer_.size()));
        pos_ = 0;
        end_ = n > 0 ? static_cast<size_t>(n) : 0;
    }

    QIODevice& in_;
    std::vector<char> buffer_;
    size_t pos_ = 0, end_ = 0, count_ = 0, lineStart_ = 0, mark_ = 0;
    long line_ = 1, markLine_ = 1, markColumn_ = 1;
    bool overflow_ = false;
};

// What a container is within the document.
enum class Role {
    // A container's role follows from its parent's role and the key it stands under, see
    // childRole(). Other covers what is skipped, and what is inside it is Other as well.
    Root, Features, Feature, Properties, Geometry, Coordinates,
    Products, ProductList, Product, ProductProperties, Other
};

// The first (preferred) "focal-mechanism" or "moment-tensor" product of a
// USGS detail feature, as it is read.
struct Product {
    std::string kind, source;
    // Counts from 1 once a product is open; the product with index 1 is the one kept.
    long index = 0;  // products of the kind seen so far
    ImpMechanism mechanism;
    // NAN marks a component that was not given, which finishProduct() tests for.
    double tensor[6] = {NAN, NAN, NAN, NAN, NAN, NAN};  // Mrr Mtt Mpp Mrt Mrp Mtp, N m
    double scalar = NAN;
};

// The parts of one feature that the importer takes.
struct Feature {
    // JSON keys may come in any order, so the values are gathered here and judged together in
    // finishFeature(). Lines and columns start at 1, so a line of 0 means the value has not come.
    long line = 0, column = 0;  // where it started
    std::string id;
    bool hasProperties = false, hasGeometry = false;
    // Null, text and true or false all arrive with NAN as their number, so these flags keep what
    // kind of value it was.
    bool timeNumber = false, timeNull = false, magNumber = false, magOther = false,
         nstNumber = false, geometryNull = false;
    double time = NAN, mag = NAN, nst = NAN;
    long timeLine = 0, timeColumn = 0, magLine = 0, magColumn = 0;
    std::string magType, place, type, net, status, geometryType;
    std::vector<double> coordinates;  // NAN for a null
    bool coordinatesBad = false;
    long coordLine = 0, coordColumn = 0;
    Product product;
    std::vector<ImpMechanism> mechanisms;
    std::vector<ImpMoment> moments;
};

// Where a product property goes: a nodal plane's angle, an axis's, or a
// tensor component; null for the properties not kept.
struct ProductField {
    // Points into the Product given to productField(), so it holds as long as that product is not
    // replaced.
    double* value;
    const gxev::Range* range;
};
ProductField productField(Product* p, const std::string& key)
{
    // Lets through values of any size; productProperty() has refused infinite and NAN values
    // before it applies the range.
    static const gxev::Range kAny{-HUGE_VAL, HUGE_VAL};
    static const char* const angles[3] = {"strike", "dip", "rake"};
    static const gxev::Range* const angleRanges[3] = {&kStrikeRange, &kDipRange, &kRakeRange};
    for (int i = 0; i < 2; ++i) {
        // "nodal-plane-2-dip" matches with i = 1 and j = 1 and leads to planes[1][1] and the dip
        // range. For j = 2 the ending "slip" is taken as well as "rake".
        const std::string plane = "nodal-plane-" + std::to_string(i + 1) + "-";
        for (int j = 0; j < 3; ++j)
            if (key == plane + angles[j] || (j == 2 && key == plane + "slip"))
                return {&p->mechanism.planes[i][j], angleRanges[j]};
    }
    static const char* const axes[3] = {"t", "p", "n"};
    for (int i = 0; i < 3; ++i) {
        const std::string axis = std::string(axes[i]) + "-axis-";
        if (key == axis + "azimuth")
            return {&p->mechanism.axes[i][0], &kStrikeRange};
        if (key == axis + "plunge")
            return {&p->mechanism.axes[i][1], &kPlungeRange};
    }
    static const char* const tensor[6] = {"mrr", "mtt", "mpp", "mrt", "mrp", "mtp"};
    // With a product of another kind the loop does not run, so its tensor keys are passed over
    // like unknown ones.
    for (int i = 0; i < 6 && p->kind == "moment-tensor"; ++i)
        if (key == std::string("tensor-") + tensor[i])
            return {&p->tensor[i], &kAny};
    if (key == "scalar-moment" && p->kind == "moment-tensor")
        return {&p->scalar, &kAny};
    return {nullptr, nullptr};
}

// The parser calls one of the public methods for each token. They keep a stack of the open
// containers, gather values in feature_ and send an event when a feature closes. A method that
// returns false stops the parse.
class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
public:
    Handler(DeviceStream& stream, const FieldCheck& check, const EventSink& sink, std::string* error)
        : stream_(stream), check_(check), sink_(sink), error_(error)
    {
    }

    bool failed() const { return failed_; }
    // The type alone is not enough: a collection must also have had its features array, and a lone
    // feature must have been closed. The two may come in either order in a collection.
    bool sawCollection() const
    {
        return (rootType_ == "FeatureCollection" && sawFeatures_) ||
               (rootType_ == "Feature" && sawRootFeature_);
    }

    // mark() comes first, so the limit for the next value starts even when this one is passed
    // over.
    bool Null() { return mark(), scalar(Scalar::Null, NAN, nullptr, 0); }
    bool Bool(bool) { return mark(), scalar(Scalar::Other, NAN, nullptr, 0); }
    // Numbers arrive as their text (the parser has checked the JSON number
    // syntax) and are read with strtod, correctly rounded.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool)
    {
        // The text is copied because strtod needs a terminating NUL, while the parser gives a
        // pointer and a length. A number too large for a double becomes infinite and is left to
        // the checks that follow.
        mark();
        const std::string text(s, n);
        return scalar(Scalar::Number, std::strtod(text.c_str(), nullptr), nullptr, 0);
    }
    bool String(const char* s, rapidjson::SizeType n, bool)
    {
        mark();
        return scalar(Scalar::String, NAN, s, n);
    }
    bool Key(const char* s, rapidjson::SizeType n, bool)
    {
        mark();
        // The parser gives a key only inside an object, so the stack is not empty. The key stays
        // until the next one, and so names the value or container that comes after it.
        stack_.back().key.assign(s, n);
        return true;
    }
    bool StartObject() { return mark(), open(true); }
    bool EndObject(rapidjson::SizeType) { return mark(), close(); }
    bool StartArray() { return mark(), open(false); }
    bool EndArray(rapidjson::SizeType) { return mark(), close(); }

private:
    void mark() { stream_.mark(); }
    enum class Scalar { Null, Number, String, Other };
    // key is the last key read in an object; in an array it stays empty.
    struct Frame {
        Role role;
        bool object;
        std::string key;
    };

    bool fail(long line, long column, const std::string& what)
    {
        // Tells read_geojson() that the message is already written, so that the parser's own error
        // does not replace it.
        failed_ = true;
        return check_.fail(line, column, what);
    }
    bool failHere(const std::string& what) { return fail(stream_.line(), stream_.column(), what); }
    // Gives "feature 3 (id ab12)", or "feature 3" as long as no id has been read, which depends on
    // the order of the keys.
    std::string featureName() const
    {
        return "feature " + std::to_string(index_) + (feature_.id.empty() ? "" : " (id " + feature_.id + ")");
    }

    Role parentRole() const { return stack_.empty() ? Role::Other : stack_.back().role; }
    // Needs an open container; callers test for an empty stack first.
    const std::string& key() const { return stack_.back().key; }

    Role childRole(bool object) const
    {
        // A document that starts with an array has no Root, so sawCollection() stays false and the
        // file is refused at the end.
        if (stack_.empty())
            return object ? Role::Root : Role::Other;
        switch (parentRole()) {
        // An array gets this role too, but open() refuses it before the role is used.
        case Role::Features:
            return Role::Feature;
        case Role::Root:
            // A collection's features, or the parts of a lone feature.
            if (!object && key() == "features")
                return Role::Features;
            // The root may itself be the feature, so its properties and geometry are looked for in
            // the same way as a feature's.
            [[fallthrough]];
        case Role::Feature:
            if (object && key() == "properties")
                return Role::Properties;
            if (object && key() == "geometry")
                return Role::Geometry;
            return Role::Other;
        case Role::Properties:
            return object && key() == "products" ? Role::Products : Role::Other;
        case Role::Geometry:
            return !object && key() == "coordinates" ? Role::Coordinates : Role::Other;
        // Both kinds are arrays of products; the key that tells them apart stays in the Products
        // frame, where open() reads it.
        case Role::Products:
            return !object && (key() == "focal-mechanism" || key() == "moment-tensor")
                       ? Role::ProductList
                       : Role::Other;
        case Role::ProductList:
            return object ? Role::Product : Role::Other;
        case Role::Product:
            return object && key() == "properties" ? Role::ProductProperties : Role::Other;
        // Keeps a "geometry" or "properties" deep inside a skipped container from being taken for
        // the feature's own.
        default:
            return Role::Other;
        }
    }

    bool open(bool object)
    {
        // Tested before the push, so the stack holds at most kMaxNesting frames, however deep the
        // input goes.
        if (static_cast<int>(stack_.size()) >= kMaxNesting)
            return failHere("JSON nested deeper than " + std::to_string(kMaxNesting) + " levels");
        const Role role = childRole(object);
        // index_ counts features already opened, so the one at fault is the next: with two read,
        // it is feature 3.
        if (parentRole() == Role::Features && !object)
            return failHere("feature " + std::to_string(index_ + 1) + ": not an object");
        // A container within the coordinates, as in a Polygon, makes them unusable;
        // finishFeature() reports it once the feature is complete.
        if (parentRole() == Role::Coordinates)
            feature_.coordinatesBad = true;
        switch (role) {
        case Role::Root:
            // Whether the root is a collection or a feature may not be known yet, so it is set up
            // as a feature in either case.
            feature_ = Feature();
            feature_.line = stream_.line();
            feature_.column = stream_.column();
            break;
        case Role::Features:
            sawFeatures_ = true;
            break;
        case Role::Feature:
            // Clears what the last feature left, its mechanisms and moments included; otherwise
            // they would go into the next event.
            feature_ = Feature();
            feature_.line = stream_.line();
            feature_.column = stream_.column();
            ++index_;
            break;
        case Role::Properties:
            feature_.hasProperties = true;
            break;
        case Role::Geometry:
            feature_.hasGeometry = true;
            break;
        case Role::Coordinates:
            feature_.coordinates.clear();
            feature_.coordLine = stream_.line();
            feature_.coordColumn = stream_.column();
            break;
        case Role::ProductList:
            // Index goes back to 0, so each list has a first product of its own and a feature can
            // give one from either kind.
            feature_.product = Product();
            feature_.product.kind = key();
            break;
        case Role::Product: {
            Product& p = feature_.product;
            // The index is saved before the reset and put back one higher. Without the reset,
            // values of one product would show up in the next.
            const long index = p.index + 1;
            p = Product();
            // The top of the stack is the list, whose key is empty; the frame below it is the
            // products object, whose key names the kind.
            p.kind = stack_[stack_.size() - 2].key;
            p.index = index;
            break;
        }
        default:
            break;
        }
        // Pushed last, because key() and parentRole() above must still speak of the parent.
        stack_.push_back(Frame{role, object, std::string()});
        return true;
    }

    bool close()
    {
        const Role role = stack_.back().role;
        stack_.pop_back();
        if (role == Role::Product)
            finishProduct();
        // rootType_ is looked at when the root closes, so "type" may come after the properties and
        // geometry of a lone feature.
        if (role == Role::Root && rootType_ == "Feature") {
            sawRootFeature_ = true;
            return finishFeature();
        }
        return role == Role::Feature ? finishFeature() : true;
    }

    // A product property kept: a decimal number, or its text as USGS writes
    // it; anything else refuses the input, as a malformed value does.
    bool productProperty(Scalar kind, double number, const char* s, rapidjson::SizeType n,
                         long line, long column)
    {
        Product& p = feature_.product;
        const ProductField f = productField(&p, key());
        // Skips keys that are not kept, products after the first, and nulls, which count as not
        // given.
        if (!f.value || p.index != 1 || kind == Scalar::Null)
            return true;
        double v = number;
        if (kind == Scalar::String) {
            if (n == 0)
                return true;  // not given
            // Turns text that is no number into NAN, so the test below refuses it together with
            // infinite values.
            if (!decimal_number(std::string(s, n), &v))
                v = NAN;
        }
        const std::string field =
            featureName() + ": properties.products." + p.kind + "[0].properties." + key();
        if (kind == Scalar::Other || !std::isfinite(v))
            return fail(line, column, field + " is not a number");
        // range() reports through check_ and not through fail(), so failed_ has to be set here.
        if (!check_.range(line, column, field, v, *f.range)) {
            failed_ = true;
            return false;
        }
        *f.value = v;
        return true;
    }

    // The preferred product of its kind becomes a mechanism of the feature
    // (nodal planes, axes) and, with all six components, a moment tensor.
    void finishProduct()
    {
        const Product& p = feature_.product;
        // Later products had their properties skipped too, so there is nothing in them to add.
        if (p.index != 1)
            return;
        if (p.mechanism.given()) {
            ImpMechanism m = p.mechanism;
            m.auth = p.source;
            feature_.mechanisms.push_back(m);
        }
        // One missing component is enough to leave the tensor out; the mechanism above is kept all
        // the same.
        if (std::none_of(std::begin(p.tensor), std::end(p.tensor),
                         [](double v) { return std::isnan(v); })) {
            ImpMoment m;
            std::copy(std::begin(p.tensor), std::end(p.tensor), m.m);
            // -1 stands for a scalar moment that was not given.
            m.scalar = std::isnan(p.scalar) ? -1.0 : p.scalar;
            m.auth = p.source;
            feature_.moments.push_back(m);
        }
    }

    bool scalar(Scalar kind, double number, const char* s, rapidjson::SizeType n)
    {
        // Reached when the whole document is a bare value such as 42; key() and the stack lookups
        // below would have no frame to read.
        if (stack_.empty())
            return failHere("not a GeoJSON FeatureCollection with a features array");
        // Texts are made only for the few values that are kept.
        auto text = [&] { return kind == Scalar::String ? std::string(s, n) : std::string(); };
        // The parser has taken the value by now, so this is the place just after it.
        const long line = stream_.line(), column = stream_.column();
        switch (parentRole()) {
        case Role::Root:
            if (key() == "type") {
                rootType_ = text();
                if (rootType_ != "FeatureCollection" && rootType_ != "Feature")
                    return fail(line, column, "not a GeoJSON FeatureCollection with a features array");
                // A lone feature opens as Root, which does not raise index_, so messages get their
                // "feature 1" from here.
                if (rootType_ == "Feature")
                    index_ = 1;
            } else {
                featureScalar(kind, s, n);
            }
            break;
        case Role::Features:
            // A number, text or null in the features array ends the import, unlike a null inside a
            // feature's geometry.
            return fail(line, column, "feature " + std::to_string(index_ + 1) + ": not an object");
        case Role::Feature:
            featureScalar(kind, s, n);
            break;
        case Role::Properties:
            properties(kind, number, s, n, line, column);
            break;
        case Role::Product:
            if (key() == "source" && kind == Scalar::String)
                feature_.product.source = ascii_text(QString::fromUtf8(s, static_cast<int>(n)));
            break;
        case Role::ProductProperties:
            return productProperty(kind, number, s, n, line, column);
        case Role::Geometry:
            if (key() == "type")
                feature_.geometryType = text();
            break;
        case Role::Coordinates:
            // A null goes in as NAN to keep its place: [10, 20, null] has three entries and no
            // depth.
            if (kind == Scalar::Number || kind == Scalar::Null)
                feature_.coordinates.push_back(number);
            else
                feature_.coordinatesBad = true;
            break;
        default:
            break;
        }
        return true;
    }

    // A value directly in a feature: its id, or a null geometry.
    void featureScalar(Scalar kind, const char* s, rapidjson::SizeType n)
    {
        // An id that is not text, such as a number, counts as no id.
        if (key() == "id")
            feature_.id = kind == Scalar::String ? ascii_text(QString::fromUtf8(s, static_cast<int>(n)))
                                                 : std::string();
        else if (key() == "geometry" && kind == Scalar::Null)
            feature_.geometryNull = true;
    }

    void properties(Scalar kind, double number, const char* s, rapidjson::SizeType n, long line,
                    long column)
    {
        const std::string& k = key();
        auto asText = [&] {
            return kind == Scalar::String ? ascii_text(QString::fromUtf8(s, static_cast<int>(n)))
                                          : std::string();
        };
        if (k == "time") {
            // The kind is kept apart from the value because finishFeature() leaves out a feature
            // with a null time but refuses the file for a time given as text.
            feature_.timeNumber = kind == Scalar::Number;
            feature_.timeNull = kind == Scalar::Null;
            feature_.time = number;
            feature_.timeLine = line;
            feature_.timeColumn = column;
        } else if (k == "mag") {
            feature_.magNumber = kind == Scalar::Number;
            // A null magnitude means none was given, while text or true and false is an error.
            feature_.magOther = kind != Scalar::Number && kind != Scalar::Null;
            feature_.mag = number;
            feature_.magLine = line;
            feature_.magColumn = column;
        } else if (k == "nst") {
            // A null or text nst is no error; the station count is then -1.
            feature_.nstNumber = kind == Scalar::Number;
            feature_.nst = number;
        } else if (k == "magType") {
            feature_.magType = asText();
        } else if (k == "place") {
            feature_.place = asText();
        } else if (k == "type") {
            feature_.type = asText();
        } else if (k == "net") {
            feature_.net = asText();
        } else if (k == "status") {
            feature_.status = asText();
        }
    }

    bool finishFeature()
    {
        const Feature& f = feature_;
        // Built when the feature is complete, so the id is in it wherever it stood among the keys.
        const std::string name = featureName() + ": ";
        if (!f.hasProperties)
            return fail(f.line, f.column, name + "no properties object");
        // A feature without a time or a place has no origin a row could hold:
        // the event is left out, not the file.
        const bool noTime = f.timeNull || f.timeLine == 0;
        const bool noPlace = !f.hasGeometry || f.geometryNull;
        if (noTime || noPlace) {
            // On true the parse goes on with the next feature; on false the import ends, and
            // failed_ keeps the message in place.
            if (leave_out(check_.where(f.line, f.column),
                          name + "no " + (noTime ? "time" : "geometry") + " for an origin", true,
                          sink_, error_))
                return true;
            failed_ = true;
            return false;
        }
        if (!f.timeNumber)
            return fail(f.timeLine ? f.timeLine : f.line, f.timeLine ? f.timeColumn : f.column,
                        name + "properties.time is not a number");
        const std::vector<double>& c = f.coordinates;
        // Longitude and latitude must both be there and not null; a third value is optional and
        // values after it are not used.
        if (!f.hasGeometry || f.geometryType != "Point" || f.coordinatesBad || c.size() < 2 ||
            std::isnan(c[0]) || std::isnan(c[1]))
            return fail(f.coordLine ? f.coordLine : f.line, f.coordLine ? f.coordColumn : f.column,
                        name + "geometry is not a Point [longitude, latitude, depth]");
        if (f.magOther)
            return fail(f.magLine, f.magColumn, name + "properties.mag is not a number");
        ImpOrigin o;
        // The feed gives milliseconds and the origin holds seconds: 1700000000000 becomes
        // 1700000000.
        o.time = f.time / 1000.0;
        o.lon = c[0];
        o.lat = c[1];
        if (c.size() > 2 && !std::isnan(c[2]))
            o.depth = c[2];
        // && stops at the first value out of range, so one message is written, for that value. A
        // magnitude is checked only if it was a number.
        const bool inRange =
            check_.range(f.timeLine, f.timeColumn, name + "properties.time (s)", o.time, gxev::kEpochTime) &&
            check_.range(f.coordLine, f.coordColumn, name + "longitude", o.lon, gxev::kLongitude) &&
            check_.range(f.coordLine, f.coordColumn, name + "latitude", o.lat, gxev::kLatitude) &&
            (o.depth == -999.0 ||
             check_.range(f.coordLine, f.coordColumn, name + "depth (km)", o.depth, gxev::kDepth)) &&
            (!f.magNumber || check_.range(f.magLine, f.magColumn, name + "properties.mag", f.mag,
                                          gxev::kMagnitude));
        if (!inRange) {
            failed_ = true;
            return false;
        }
        o.nass = f.nstNumber ? count_value(f.nst) : -1;
        o.auth = f.net;
        o.id = f.id;
        // Takes the origin by pointer, so it runs before the origin is copied into the event
        // below.
        usgs_status(f.status, &o);

        ImpEvent e;
        e.id = f.id;
        e.name = f.place;
        e.type = f.type;
        e.auth = o.auth;
        e.preferredOriginId = f.id;
        e.origins.push_back(o);
        // Without a number the event has no magnitude, as NAN must not be passed on as a value.
        if (f.magNumber) {
            ImpMagnitude m;
            m.value = f.mag;
            m.type = f.magType;
            m.nsta = o.nass;
            m.auth = o.auth;
            e.magnitudes.push_back(m);
        }
        e.mechanisms = f.mechanisms;
        e.moments = f.moments;
        e.where = check_.where(f.line, f.column);
        // Runs with the origin, magnitude, mechanisms and moments in place, and before the event
        // is moved to the sink.
        distinct_ids(&e, sink_);
        if (!sink_.event(std::move(e), error_)) {
            failed_ = true;
            return false;
        }
        return true;
    }

    DeviceStream& stream_;
    // The handler keeps references, so the stream, the check and the sink must outlive it;
    // read_geojson() creates it after them.
    const FieldCheck& check_;
    const EventSink& sink_;
    std::string* error_;
    std::vector<Frame> stack_;
    // One feature at a time is held here, and the next one to open replaces it.
    Feature feature_;
    long index_ = 0;
    std::string rootType_;
    bool sawFeatures_ = false;
    bool sawRootFeature_ = false;
    bool failed_ = false;
};

}  // namespace

bool read_geojson(QIODevice& in, const std::string& file, const EventSink& sink, std::string* error)
{
    const FieldCheck check(file, error);
    DeviceStream stream(in);
    Handler handler(stream, check, sink, error);
    rapidjson::Reader reader;
    // The iterative flag makes the parser keep nesting on its own stack and not by recursion, so
    // deep input cannot use up the call stack. The other flag makes numbers arrive in RawNumber().
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
    // The order of these tests matters. A handler that returns false and an input cut at the limit
    // both end as parser errors as well, so the more exact causes are asked for first.
    if (handler.failed())
        return false;
    if (stream.overflow())
        return check.fail(stream.markLine(), stream.markColumn(),
                          "a value longer than " + max_field_text());
    if (result.IsError())
        return check.fail(stream.line(), stream.column(),
                          std::string("JSON error: ") + rapidjson::GetParseError_En(result.Code()));
    // Valid JSON of another shape, such as {}, gets through the parser and is refused here.
    if (!handler.sawCollection())
        return check.fail(1, 0, "not a GeoJSON FeatureCollection with a features array");
    return true;
}
