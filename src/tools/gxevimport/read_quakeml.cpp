// QuakeML 1.2 (BED): events with origins (and their arrivals), magnitudes,
// picks and moment tensors. Only what CSS3.0 tables can hold is taken.
#include <QIODevice>
#include <QString>
#include <QXmlStreamReader>
#include <deque>

#include "catalogue.h"

namespace {

// One element of an event, in the event's arena: nodes never own each other,
// so no destructor or walk recurses over input-driven depth.
struct Node {
    std::string name;  // local name, namespaces dropped
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<const Node*> children;
    long line = 0, column = 0;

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
        for (const auto& a : attributes)
            if (a.first == n)
                return a.second;
        return std::string();
    }
    // Text of a path of child names, e.g. {"latitude", "value"}.
    std::string at(std::initializer_list<const char*> path) const
    {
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
    const FieldCheck& check;

    bool fail(const Node* n, const std::string& what) const
    {
        return check.fail(n->line, n->column, what);
    }

    // The decimal number of parent/name/value within the range; an absent
    // element is refused only when required.
    bool value(const Node* parent, const char* name, bool required, const gxev::Range& range,
               double* v) const
    {
        const Node* n = parent->child(name);
        if (!n) {
            if (required)
                return fail(parent, parent->name + " has no " + name);
            return true;
        }
        const Node* text = n->child("value");
        const Node* at = text ? text : n;
        return check.number(at->line, at->column, parent->name + "." + name,
                            text ? text->text : std::string(), range, v);
    }

    // An optional plain number (counts, arrival figures): taken only when it
    // is a decimal number.
    static bool optional(const std::string& t, double* v) { return decimal_number(t, v); }

    bool origin(const Node* n, ImpOrigin* o) const
    {
        o->id = n->attribute("publicID");
        const Node* time = n->child("time");
        const Node* timeValue = time ? time->child("value") : nullptr;
        if (!timeValue || timeValue->text.empty())
            return fail(n, "origin " + o->id + " has no time");
        if (!check.time(timeValue->line, timeValue->column, "origin.time", timeValue->text, &o->time))
            return false;
        if (!value(n, "latitude", true, gxev::kLatitude, &o->lat) ||
            !value(n, "longitude", true, gxev::kLongitude, &o->lon))
            return false;
        double depth = NAN;
        if (!value(n, "depth", false, kFinite, &depth))
            return false;
        if (std::isfinite(depth)) {
            o->depth = depth / 1000.0;  // QuakeML depths are metres
            const Node* d = n->child("depth");
            if (!check.range(d->line, d->column, "origin.depth (km)", o->depth, gxev::kDepth))
                return false;
        }
        if (const Node* q = n->child("quality")) {
            double v = 0;
            if (optional(q->at({"associatedPhaseCount"}), &v))
                o->nass = count_value(v);
            if (optional(q->at({"usedPhaseCount"}), &v))
                o->ndef = count_value(v);
        }
        o->auth = ascii_text(QString::fromStdString(n->at({"creationInfo", "agencyID"})));
        o->algorithm = ascii_text(QString::fromStdString(n->at({"methodID"})));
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
            if (optional(a->at({"timeWeight"}), &v))
                r.defining = v > 0.0;
            if (r.pickId.empty())
                return fail(a, "arrival without pickID");
            o->arrivals.push_back(r);
        }
        if (o->nass < 0)
            o->nass = static_cast<long>(o->arrivals.size());
        return true;
    }

    bool event(const Node* n, ImpEvent* e) const
    {
        e->id = n->attribute("publicID");
        e->preferredOriginId = n->at({"preferredOriginID"});
        e->preferredMagnitudeId = n->at({"preferredMagnitudeID"});
        e->type = n->at({"type"});
        e->auth = ascii_text(QString::fromStdString(n->at({"creationInfo", "agencyID"})));
        for (const Node* d : n->all("description"))
            if (e->name.empty() || d->at({"type"}) == "region name")
                e->name = ascii_text(QString::fromStdString(d->at({"text"})));
        for (const Node* o : n->all("origin")) {
            ImpOrigin r;
            if (!origin(o, &r))
                return false;
            e->origins.push_back(r);
        }
        if (e->origins.empty())
            return fail(n, "event " + e->id + " has no origin");
        if (!e->preferredOriginId.empty()) {
            bool found = false;
            for (const ImpOrigin& o : e->origins)
                found = found || o.id == e->preferredOriginId;
            if (!found)
                return fail(n->child("preferredOriginID"),
                            "preferred origin " + e->preferredOriginId + " is not in event " +
                                e->id);
        }
        for (const Node* m : n->all("magnitude")) {
            ImpMagnitude r;
            r.id = m->attribute("publicID");
            if (!value(m, "mag", true, gxev::kMagnitude, &r.value))
                return false;
            r.type = ascii_text(QString::fromStdString(m->at({"type"})));
            r.originId = m->at({"originID"});
            double v = 0;
            if (optional(m->at({"stationCount"}), &v))
                r.nsta = count_value(v);
            r.auth = ascii_text(QString::fromStdString(m->at({"creationInfo", "agencyID"})));
            e->magnitudes.push_back(r);
        }
        for (const Node* p : n->all("pick")) {
            ImpPick r;
            r.id = p->attribute("publicID");
            const Node* time = p->child("time");
            const Node* timeValue = time ? time->child("value") : nullptr;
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
            e->picks.push_back(r);
        }
        for (const Node* fm : n->all("focalMechanism")) {
            for (const Node* mt : fm->all("momentTensor")) {
                const Node* t = mt->child("tensor");
                if (!t)
                    continue;
                ImpMoment r;
                static const char* names[6] = {"Mrr", "Mtt", "Mpp", "Mrt", "Mrp", "Mtp"};
                for (int i = 0; i < 6; ++i)
                    if (!value(t, names[i], true, kFinite, &r.m[i]))
                        return false;
                double s = -1;
                if (!value(mt, "scalarMoment", false, kFinite, &s))
                    return false;
                r.scalar = s;
                r.originId = mt->at({"derivedOriginID"});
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

    template <class Done>
    bool run(Done done)
    {
        std::vector<std::string> path;  // element names down to the current one
        std::vector<Node*> open;        // the open nodes of the current event
        std::deque<Node> arena;
        bool sawParameters = false;
        while (!xml_.atEnd()) {
            xml_.readNext();
            if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
                if (pending_ > max_field_bytes())
                    return check_.fail(xml_.lineNumber(), xml_.columnNumber(),
                                       "a text or attribute longer than " + max_field_text());
                if (feed())
                    continue;
                break;
            }
            pending_ = 0;
            if (xml_.isStartElement()) {
                if (static_cast<int>(path.size()) >= kMaxNesting)
                    return check_.fail(xml_.lineNumber(), xml_.columnNumber(),
                                       "XML nested deeper than " + std::to_string(kMaxNesting) +
                                           " elements");
                path.push_back(xml_.name().toString().toStdString());
                const bool parameters =
                    path.size() == 2 && path[0] == "quakeml" && path[1] == "eventParameters";
                sawParameters = sawParameters || parameters;
                const bool event = path.size() == 3 && path[2] == "event" && path[0] == "quakeml" &&
                                   path[1] == "eventParameters";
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
                open.back()->text = trimmed(QString::fromStdString(open.back()->text));
                open.pop_back();
                if (open.empty()) {
                    if (!done(arena.front()))
                        return false;
                    arena.clear();
                }
            } else if (xml_.isCharacters() && !open.empty()) {
                std::string& text = open.back()->text;
                text += xml_.text().toString().toStdString();
                if (text.size() > max_field_bytes())
                    return check_.fail(xml_.lineNumber(), xml_.columnNumber(),
                                       "a text longer than " + max_field_text());
            }
        }
        if (xml_.hasError())
            return check_.fail(xml_.lineNumber(), xml_.columnNumber(),
                               "XML error: " + xml_.errorString().toStdString());
        if (!sawParameters)
            return check_.fail(1, 0, "not QuakeML: no quakeml/eventParameters element");
        return true;
    }

private:
    // The reader is fed in pieces so that a text or attribute that never
    // ends is noticed after the limit rather than held whole.
    bool feed()
    {
        const QByteArray piece = in_.read(kPiece);
        if (piece.isEmpty())
            return false;
        pending_ += static_cast<size_t>(piece.size());
        xml_.addData(piece);
        return true;
    }

    static constexpr qint64 kPiece = 1 << 16;
    QIODevice& in_;
    QXmlStreamReader xml_;
    const FieldCheck& check_;
    size_t pending_ = 0;  // bytes fed since the reader last gave a token
};

}  // namespace

bool read_quakeml(QIODevice& in, const std::string& file, const EventSink& sink, std::string* error)
{
    const FieldCheck check(file, error);
    const Reader reader{check};
    EventStream stream(in, check);
    return stream.run([&](const Node& n) {
        ImpEvent e;
        e.where = check.where(n.line, n.column);
        if (!reader.event(&n, &e))
            return false;
        distinct_ids(&e, sink);
        return sink.event(std::move(e), error);
    });
}
