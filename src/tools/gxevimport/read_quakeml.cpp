// QuakeML 1.2 (BED): events with origins (and their arrivals), magnitudes,
// picks and moment tensors. Only what CSS3.0 tables can hold is taken.
#include <QIODevice>
#include <QString>
#include <QXmlStreamReader>
#include <deque>
#include <map>

#include "catalogue.h"

namespace {

// One element of an event, in the event's arena: nodes never own each other,
// so no destructor or walk recurses over input-driven depth.
struct Node {
    std::string name;  // local name, namespaces dropped
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<const Node*> children;
    // Position the XML reader reported at the start tag; refusals found later, while the tree is
    // walked, still point into the file with it.
    long line = 0, column = 0;

    // Returns the first match in document order, so a repeated element that should be single
    // counts once and later copies are ignored. The pointer is good only while the event's arena
    // lives.
    const Node* child(const char* n) const
    {
        for (const Node* c : children)
            if (c->name == n)
                return c;
        return nullptr;
    }
    std::vector<const Node*> all(const char* n) const
    {
        std::vector<const Node*> out;
        for (const Node* c : children)
            if (c->name == n)
                out.push_back(c);
        return out;
    }
    std::string attribute(const char* n) const
    {
        // An absent attribute and an empty one both give an empty string; callers that need the
        // attribute test for empty.
        for (const auto& a : attributes)
            if (a.first == n)
                return a.second;
        return std::string();
    }
    // Text of a path of child names, e.g. {"latitude", "value"}.
    std::string at(std::initializer_list<const char*> path) const
    {
        // Each step takes the first child of that name, and a break anywhere in the path gives an
        // empty string. Callers therefore cannot tell a missing element from an empty one; where
        // that matters they use child() and test the pointer.
        const Node* n = this;
        for (const char* p : path) {
            n = n->child(p);
            if (!n)
                return std::string();
        }
        return n->text;
    }
};

std::string trimmed(const QString& s)
{
    return s.trimmed().toStdString();
}

// Any finite value: tensor components and moments have no range of their own.
constexpr gxev::Range kFinite{-1.7976931348623157e308, 1.7976931348623157e308};

struct Reader {
    // References and a borrowed pointer: whoever builds a Reader keeps the check, the sink and the
    // error string alive for as long as it is used.
    const FieldCheck& check;
    const EventSink& sink;
    std::string* error;

    bool fail(const Node* n, const std::string& what) const
    {
        return check.fail(n->line, n->column, what);
    }

    // The decimal number of parent/name/value within the range; an absent
    // element is refused only when required.
    bool value(const Node* parent, const char* name, bool required, const gxev::Range& range,
               double* v) const
    {
        // When an optional element is absent, *v is left untouched and the result is still true.
        // Callers must preset *v to their own mark for unknown, as origin() does with NaN for
        // depth and event() does with -1 for scalarMoment.
        const Node* n = parent->child(name);
        if (!n) {
            if (required)
                return fail(parent, parent->name + " has no " + name);
            return true;
        }
        const Node* text = n->child("value");
        // An element without a value child is checked as empty text, placed at the element itself;
        // otherwise the position is that of the value, nearer to the faulty text.
        const Node* at = text ? text : n;
        return check.number(at->line, at->column, parent->name + "." + name,
                            text ? text->text : std::string(), range, v);
    }

    // An optional plain number (counts, arrival figures): taken only when it
    // is a decimal number.
    static bool optional(const std::string& t, double* v) { return decimal_number(t, v); }

    // What an origin lacks that no row can go without (time, latitude,
    // longitude), or empty. A value given but empty is no time; an empty
    // place is a malformed number, refused as such.
    static std::string missing(const Node* n)
    {
        // The first lack found is the one reported: an origin with neither time nor longitude is
        // named for its time. An empty result is what makes the unchecked child lookups at the
        // start of origin() valid.
        for (const char* what : {"time", "latitude", "longitude"}) {
            const Node* v = n->child(what);
            const Node* value = v ? v->child("value") : nullptr;
            if (!value || (value->text.empty() && std::string(what) == "time"))
                return what;
        }
        return std::string();
    }

    // The nodal planes and principal axes of a focal mechanism, when it has
    // either; an empty value stays unknown.
    bool mechanism(const Node* fm, ImpEvent* e) const
    {
        const Node* planes = fm->child("nodalPlanes");
        const Node* axes = fm->child("principalAxes");
        if (!planes && !axes)
            return true;
        // One record holds both planes and axes, so a mechanism with only principal axes still
        // gives a row. The loops below do not run for a group that is absent.
        ImpMechanism r;
        static const char* const planeNames[2] = {"nodalPlane1", "nodalPlane2"};
        // Index 0 is nodalPlane1 and 1 is nodalPlane2, each stored as strike, dip, rake. A missing
        // angle passes as NaN, while one that is present but malformed or out of range refuses the
        // mechanism, and with it the event.
        for (int i = 0; planes && i < 2; ++i) {
            const Node* p = planes->child(planeNames[i]);
            if (p && !(given(p, "strike", kStrikeRange, &r.planes[i][0]) &&
                       given(p, "dip", kDipRange, &r.planes[i][1]) &&
                       given(p, "rake", kRakeRange, &r.planes[i][2])))
                return false;
        }
        static const char* const axisNames[3] = {"tAxis", "pAxis", "nAxis"};
        for (int i = 0; axes && i < 3; ++i) {
            const Node* a = axes->child(axisNames[i]);
            if (a && !(given(a, "azimuth", kStrikeRange, &r.axes[i][0]) &&
                       given(a, "plunge", kPlungeRange, &r.axes[i][1])))
                return false;
        }
        r.originId = fm->at({"triggeringOriginID"});
        r.auth = ascii_text(QString::fromStdString(fm->at({"creationInfo", "agencyID"})));
        e->mechanisms.push_back(r);
        return true;
    }

    // parent/name/value when it is there and not empty, else NaN.
    bool given(const Node* parent, const char* name, const gxev::Range& range, double* v) const
    {
        *v = NAN;
        // Absence and emptiness are settled here, before value() is called, because value() would
        // hand empty text to the number check.
        const Node* n = parent->child(name);
        const Node* text = n ? n->child("value") : nullptr;
        if (!text || text->text.empty())
            return true;
        return value(parent, name, false, range, v);
    }

    bool origin(const Node* n, ImpOrigin* o) const
    {
        o->id = n->attribute("publicID");
        // Dereferences without a test: the caller must have seen missing() return empty for this
        // origin, which proves that time and its value exist.
        const Node* timeValue = n->child("time")->child("value");
        if (!check.time(timeValue->line, timeValue->column, "origin.time", timeValue->text, &o->time))
            return false;
        if (!value(n, "latitude", true, gxev::kLatitude, &o->lat) ||
            !value(n, "longitude", true, gxev::kLongitude, &o->lon))
            return false;
        // NaN marks a depth that was not given, since value() leaves it alone then; the isfinite
        // test below thus also proves that the depth element exists.
        double depth = NAN;
        if (!value(n, "depth", false, kFinite, &depth))
            return false;
        if (std::isfinite(depth)) {
            o->depth = depth / 1000.0;  // QuakeML depths are metres
            const Node* d = n->child("depth");
            // The limit applies to kilometres, so it can only be tested after the division: 10000
            // in the file becomes 10 and is compared as 10. The first check, against kFinite, only
            // asks for a usable number.
            if (!check.range(d->line, d->column, "origin.depth (km)", o->depth, gxev::kDepth))
                return false;
        }
        if (const Node* q = n->child("quality")) {
            // v is scratch space, read only after optional() has succeeded; a count that is
            // missing or not a number leaves the field at its default.
            double v = 0;
            if (optional(q->at({"associatedPhaseCount"}), &v))
                o->nass = count_value(v);
            if (optional(q->at({"usedPhaseCount"}), &v))
                o->ndef = count_value(v);
        }
        o->auth = ascii_text(QString::fromStdString(n->at({"creationInfo", "agencyID"})));
        o->algorithm = ascii_text(QString::fromStdString(n->at({"methodID"})));
        o->evaluationMode = ascii_text(QString::fromStdString(n->at({"evaluationMode"})));
        o->evaluationStatus = ascii_text(QString::fromStdString(n->at({"evaluationStatus"})));
        uncertainties(n, o);
        for (const Node* a : n->all("arrival")) {
            ImpArrival r;
            r.pickId = a->at({"pickID"});
            r.phase = ascii_text(QString::fromStdString(a->at({"phase"})));
            double v = 0;
            if (optional(a->at({"distance"}), &v))
                r.distance = v;
            if (optional(a->at({"azimuth"}), &v))
                r.azimuth = v;
            if (optional(a->at({"timeResidual"}), &v))
                r.residual = v;
            // A weight of 0.5 marks the arrival as defining and a weight of 0 as not; without a
            // weight the field keeps its default.
            if (optional(a->at({"timeWeight"}), &v))
                r.defining = v > 0.0;
            // The pick ID is the arrival's only link to a station and a time, so its absence
            // refuses the whole origin instead of skipping the arrival.
            if (r.pickId.empty())
                return fail(a, "arrival without pickID");
            o->arrivals.push_back(r);
        }
        // Without a phase count the arrivals given are the count; without
        // either the count is unknown (-1), not zero.
        if (o->nass < 0 && !o->arrivals.empty())
            o->nass = static_cast<long>(o->arrivals.size());
        return true;
    }

    // A non-negative uncertainty, else -1 (unknown); `scale` turns it into
    // the row's unit.
    static double uncertainty(const std::string& text, double scale)
    {
        // Zero counts as a known uncertainty and is kept; negative or non-numeric text gives -1.
        // The sign is tested before scaling, so every scale passed in has to be positive for -1 to
        // stay unambiguous.
        double v = 0;
        return optional(text, &v) && v >= 0 ? v * scale : -1.0;
    }

    // The origin's uncertainties, QuakeML's metres and degrees in km.
    static void uncertainties(const Node* n, ImpOrigin* o)
    {
        constexpr double kKmPerDegree = 111.19492664455873;
        // A latitude uncertainty of 0.02 degrees is stored as about 2.22 km; the depth's 500
        // metres further down become 0.5 km.
        o->slat = uncertainty(n->at({"latitude", "uncertainty"}), kKmPerDegree);
        o->slon = uncertainty(n->at({"longitude", "uncertainty"}), kKmPerDegree);
        o->sdepth = uncertainty(n->at({"depth", "uncertainty"}), 1e-3);
        o->stime = uncertainty(n->at({"time", "uncertainty"}), 1.0);
        o->sdobs = uncertainty(n->at({"quality", "standardError"}), 1.0);
        if (const Node* u = n->child("originUncertainty")) {
            const double h = uncertainty(u->at({"horizontalUncertainty"}), 1e-3);
            o->smajax = uncertainty(u->at({"maxHorizontalUncertainty"}), 1e-3);
            o->sminax = uncertainty(u->at({"minHorizontalUncertainty"}), 1e-3);
            // The single horizontal figure is used only when neither axis is known. With one axis
            // given, the other stays at -1 and is not filled from it. If the single figure is
            // missing too, both remain -1.
            if (o->smajax < 0 && o->sminax < 0)
                o->smajax = o->sminax = h;  // a circle
            o->strike = uncertainty(u->at({"azimuthMaxHorizontalUncertainty"}), 1.0);
            // Given in percent and stored as a fraction: 90 becomes 0.9. Zero, a missing level
            // (-1) or anything above 100 leaves conf at its default.
            const double level = uncertainty(u->at({"confidenceLevel"}), 0.01);
            if (level > 0 && level <= 1)
                o->conf = level;
        }
    }

    // Station magnitudes, each once for every network magnitude it went into.
    void stationMagnitudes(const Node* n, ImpEvent* e) const
    {
        // Inverts the document's links: a network magnitude lists its station magnitudes, but the
        // rows need the network magnitude's ID on each station magnitude. The map is built first
        // so that the order of elements in the file does not matter.
        std::map<std::string, std::vector<std::string>> into;
        for (const Node* m : n->all("magnitude"))
            for (const Node* c : m->all("stationMagnitudeContribution"))
                into[c->at({"stationMagnitudeID"})].push_back(m->attribute("publicID"));
        for (const Node* s : n->all("stationMagnitude")) {
            ImpStationMagnitude r;
            r.id = s->attribute("publicID");
            double v = 0;
            // Unlike a network magnitude, whose bad value refuses the event, a station magnitude
            // that is missing, malformed or out of range is passed over silently.
            if (!optional(s->at({"mag", "value"}), &v) || !gxev::kMagnitude.holds(v))
                continue;  // nothing a row could show
            r.value = v;
            r.uncertainty = uncertainty(s->at({"mag", "uncertainty"}), 1.0);
            r.originId = s->at({"originID"});
            r.type = ascii_text(QString::fromStdString(s->at({"type"})));
            if (const Node* w = s->child("waveformID"))
                r.sta = ascii_text(QString::fromStdString(w->attribute("stationCode")));
            r.auth = ascii_text(QString::fromStdString(s->at({"creationInfo", "agencyID"})));
            const auto it = into.find(r.id);
            // A station magnitude that no network magnitude names is still kept, once, with no
            // magnitudeId set. One named by two network magnitudes gives two records that differ
            // only in magnitudeId.
            if (it == into.end()) {
                e->stationMagnitudes.push_back(r);
                continue;
            }
            for (const std::string& m : it->second) {
                r.magnitudeId = m;
                e->stationMagnitudes.push_back(r);
            }
        }
    }

    bool event(const Node* n, ImpEvent* e) const
    {
        e->id = n->attribute("publicID");
        // USGS and ComCat give the agency's own id as catalog:eventsource and
        // catalog:eventid ("us" and "7000abcd").
        const std::string source = n->attribute("eventsource"), own = n->attribute("eventid");
        // The source is put in front unless the id already begins with it: "us" and "7000abcd"
        // give "us7000abcd", and "us" with "us7000abcd" stays as it is. An empty source counts as
        // a prefix of any id, so the id is then used alone.
        if (!own.empty())
            e->shortId = ascii_text(QString::fromStdString(
                own.rfind(source, 0) == 0 ? own : source + own));
        e->preferredOriginId = n->at({"preferredOriginID"});
        e->preferredMagnitudeId = n->at({"preferredMagnitudeID"});
        e->type = n->at({"type"});
        e->auth = ascii_text(QString::fromStdString(n->at({"creationInfo", "agencyID"})));
        // The region: a "region name" before a "Flinn-Engdahl region", before
        // any other description.
        int rank = 3;
        // A lower rank wins and the comparison is strict, so among equals the first stays.
        // Starting from 3 lets even an untyped description (2) be taken; a later Flinn-Engdahl
        // region (1) replaces it, and a region name (0) is final. Empty text never displaces a
        // name.
        for (const Node* d : n->all("description")) {
            const std::string type = d->at({"type"});
            const int r = type == "region name" ? 0 : type == "Flinn-Engdahl region" ? 1 : 2;
            const std::string text = ascii_text(QString::fromStdString(d->at({"text"})));
            if (r < rank && !text.empty()) {
                rank = r;
                e->name = text;
            }
        }
        for (const Node* o : n->all("origin")) {
            // Must come before origin(), which relies on its result. An origin lacking one of the
            // three is left out and the event goes on, if leave_out() allows it; an origin with a
            // malformed field refuses the event.
            const std::string lacks = missing(o);
            if (!lacks.empty()) {
                if (!leave_out(check.where(o->line, o->column),
                               "event " + e->id + ": origin " + o->attribute("publicID") +
                                   " has no " + lacks,
                               false, sink, error))
                    return false;
                continue;
            }
            ImpOrigin r;
            if (!origin(o, &r))
                return false;
            e->origins.push_back(r);
        }
        for (const Node* m : n->all("magnitude")) {
            ImpMagnitude r;
            r.id = m->attribute("publicID");
            // The magnitude's value is required, so a magnitude without one ends the event with a
            // refusal, unlike an incomplete origin.
            if (!value(m, "mag", true, gxev::kMagnitude, &r.value))
                return false;
            r.type = ascii_text(QString::fromStdString(m->at({"type"})));
            r.originId = m->at({"originID"});
            double v = 0;
            if (optional(m->at({"stationCount"}), &v))
                r.nsta = count_value(v);
            r.auth = ascii_text(QString::fromStdString(m->at({"creationInfo", "agencyID"})));
            r.uncertainty = uncertainty(m->at({"mag", "uncertainty"}), 1.0);
            e->magnitudes.push_back(r);
        }
        stationMagnitudes(n, e);
        for (const Node* p : n->all("pick")) {
            ImpPick r;
            r.id = p->attribute("publicID");
            const Node* time = p->child("time");
            const Node* timeValue = time ? time->child("value") : nullptr;
            // The time element and its value are tested separately because either may be absent,
            // and the check below reads the position of the value node.
            if (!timeValue)
                return fail(p, "pick " + r.id + " has no time");
            if (!check.time(timeValue->line, timeValue->column, "pick.time", timeValue->text, &r.time))
                return false;
            const Node* w = p->child("waveformID");
            if (!w || w->attribute("stationCode").empty())
                return fail(p, "pick " + r.id + " has no waveformID stationCode");
            r.net = w->attribute("networkCode");
            r.sta = ascii_text(QString::fromStdString(w->attribute("stationCode")));
            r.chan = ascii_text(QString::fromStdString(w->attribute("channelCode")));
            r.phase = ascii_text(QString::fromStdString(p->at({"phaseHint"})));
            r.uncertainty = uncertainty(p->at({"time", "uncertainty"}), 1.0);
            r.polarity = p->at({"polarity"});
            r.onset = p->at({"onset"});
            e->picks.push_back(r);
        }
        for (const Node* fm : n->all("focalMechanism")) {
            // Runs before the tensors are looked at, so a focal mechanism whose moment tensors
            // have no tensor element still leaves its planes and axes in the event.
            if (!mechanism(fm, e))
                return false;
            for (const Node* mt : fm->all("momentTensor")) {
                const Node* t = mt->child("tensor");
                if (!t)
                    continue;
                ImpMoment r;
                // The order of these names fixes the meaning of m[0] to m[5]: m[0] is Mrr and m[5]
                // is Mtp. Code that reads ImpMoment depends on it. All six are required, so a
                // partial tensor is refused instead of being filled with zeros.
                static const char* names[6] = {"Mrr", "Mtt", "Mpp", "Mrt", "Mrp", "Mtp"};
                for (int i = 0; i < 6; ++i)
                    if (!value(t, names[i], true, kFinite, &r.m[i]))
                        return false;
                // Stays -1 when the file gives no scalar moment, because value() does not write to
                // an absent optional.
                double s = -1;
                if (!value(mt, "scalarMoment", false, kFinite, &s))
                    return false;
                r.scalar = s;
                r.originId = mt->at({"derivedOriginID"});
                // A tensor without an origin of its own is tied to the origin that triggered the
                // focal mechanism; if that is missing as well, the ID stays empty.
                if (r.originId.empty())
                    r.originId = fm->at({"triggeringOriginID"});
                r.auth = ascii_text(QString::fromStdString(mt->at({"creationInfo", "agencyID"})));
                e->moments.push_back(r);
            }
        }
        return true;
    }
};

// Reads the document and hands each complete event element, as a tree of
// its own, to `done`; everything outside eventParameters/event is skipped.
class EventStream {
public:
    EventStream(QIODevice& in, const FieldCheck& check) : in_(in), check_(check) {}

    // `done` gets the root node of one event and returns false to stop the run. The tree is valid
    // only during that call. Events are delivered while reading, so an XML error further on is
    // reported after earlier events have already been handed over.
    template <class Done>
    bool run(Done done)
    {
        std::vector<std::string> path;  // element names down to the current one
        std::vector<Node*> open;        // the open nodes of the current event
        // A deque, because adding at its end never moves the existing elements: `open` and the
        // children lists hold plain pointers into it. A vector would invalidate them when it
        // grows.
        std::deque<Node> arena;
        bool sawParameters = false;
        while (!xml_.atEnd()) {
            xml_.readNext();
            if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
                // This error only means that the reader has used up its input in mid-document,
                // which is normal here. The limit is tested before more is fed, so a single
                // unfinished token can hold at most the limit plus one piece.
                if (pending_ > max_field_bytes())
                    return check_.fail(xml_.lineNumber(), xml_.columnNumber(),
                                       "a text or attribute longer than " + max_field_text());
                // When input has run out, the break leaves the reader's error set, so a truncated
                // or empty file is refused by the hasError() test after the loop.
                if (feed())
                    continue;
                break;
            }
            // Any token shows that the reader is making progress, so the count of bytes without
            // one starts again.
            pending_ = 0;
            if (xml_.isStartElement()) {
                if (static_cast<int>(path.size()) >= kMaxNesting)
                    return check_.fail(xml_.lineNumber(), xml_.columnNumber(),
                                       "XML nested deeper than " + std::to_string(kMaxNesting) +
                                           " elements");
                // name() is the local name, so a root written as q:quakeml matches "quakeml"
                // below. The push happens for skipped elements too, since each end tag pops one
                // entry.
                path.push_back(xml_.name().toString().toStdString());
                const bool parameters =
                    path.size() == 2 && path[0] == "quakeml" && path[1] == "eventParameters";
                sawParameters = sawParameters || parameters;
                const bool event = path.size() == 3 && path[2] == "event" && path[0] == "quakeml" &&
                                   path[1] == "eventParameters";
                // Outside an event nothing is stored; inside one, every element is kept whatever
                // its name, because `open` is then not empty.
                if (!event && open.empty())
                    continue;
                arena.emplace_back();
                Node* n = &arena.back();
                n->name = path.back();
                n->line = static_cast<long>(xml_.lineNumber());
                n->column = static_cast<long>(xml_.columnNumber());
                for (const QXmlStreamAttribute& a : xml_.attributes()) {
                    if (static_cast<size_t>(a.value().size()) > max_field_bytes())
                        return check_.fail(xml_.lineNumber(), xml_.columnNumber(),
                                           "an attribute longer than " + max_field_text());
                    n->attributes.emplace_back(a.name().toString().toStdString(),
                                               trimmed(a.value().toString()));
                }
                if (!open.empty())
                    open.back()->children.push_back(n);
                open.push_back(n);
            } else if (xml_.isEndElement()) {
                path.pop_back();
                if (open.empty())
                    continue;
                // Trimmed only once the element is complete. Its text may arrive in several
                // tokens, and trimming each would lose spaces that happen to fall at a join.
                open.back()->text = trimmed(QString::fromStdString(open.back()->text));
                open.pop_back();
                if (open.empty()) {
                    // The front of the arena is the event itself: the arena is empty between
                    // events and the event element is the first node put in.
                    if (!done(arena.front()))
                        return false;
                    arena.clear();
                }
            } else if (xml_.isCharacters() && !open.empty()) {
                std::string& text = open.back()->text;
                // Appends, since one text can come as several tokens. It goes to the innermost
                // open element, so a parent's text never includes that of its children. The size
                // is tested on the running total, before trimming.
                text += xml_.text().toString().toStdString();
                if (text.size() > max_field_bytes())
                    return check_.fail(xml_.lineNumber(), xml_.columnNumber(),
                                       "a text longer than " + max_field_text());
            }
        }
        if (xml_.hasError())
            return check_.fail(xml_.lineNumber(), xml_.columnNumber(),
                               "XML error: " + xml_.errorString().toStdString());
        // Events are recognised only below this element, so reaching this refusal means that none
        // was delivered. A document with the element but no events succeeds.
        if (!sawParameters)
            return check_.fail(1, 0, "not QuakeML: no quakeml/eventParameters element");
        return true;
    }

private:
    // The reader is fed in pieces so that a text or attribute that never
    // ends is noticed after the limit rather than held whole.
    bool feed()
    {
        // An empty result is taken as the end of input, whether the device is finished or its read
        // failed.
        const QByteArray piece = in_.read(kPiece);
        if (piece.isEmpty())
            return false;
        pending_ += static_cast<size_t>(piece.size());
        xml_.addData(piece);
        return true;
    }

    // Pieces of 65536 bytes; this is also how far pending_ can overshoot the field limit before it
    // is noticed.
    static constexpr qint64 kPiece = 1 << 16;
    QIODevice& in_;
    QXmlStreamReader xml_;
    const FieldCheck& check_;
    size_t pending_ = 0;  // bytes fed since the reader last gave a token
};

}  // namespace

bool read_quakeml(QIODevice& in, const std::string& file, const EventSink& sink, std::string* error)
{
    // The check outlives both the reader and the stream, which keep references to it.
    const FieldCheck check(file, error);
    const Reader reader{check, sink, error};
    EventStream stream(in, check);
    return stream.run([&](const Node& n) {
        ImpEvent e;
        e.where = check.where(n.line, n.column);
        if (!reader.event(&n, &e))
            return false;
        // Tested after the incomplete origins have been left out, so an event whose origins all
        // lacked something is dropped as a whole. The result of leave_out() decides whether the
        // run goes on to the next event or stops.
        if (e.origins.empty())
            return leave_out(e.where, "event " + e.id + " has no origin with a time and a place",
                             true, sink, error);
        distinct_ids(&e, sink);
        if (!drop_dangling(&e, sink, error))
            return false;
        check_tensor_units(&e, sink);
        // The event is given away here, so this has to stay the last use of e.
        return sink.event(std::move(e), error);
    });
}
