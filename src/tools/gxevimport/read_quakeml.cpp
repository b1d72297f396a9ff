// QuakeML 1.2 (BED): events with origins (and their arrivals), magnitudes,
// picks and moment tensors. Only what CSS3.0 tables can hold is taken.
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <cstdlib>
#include <memory>

#include "catalogue.h"

namespace {

struct Node {
    std::string name;  // local name, namespaces dropped
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<Node>> children;
    long line = 0;

    const Node* child(const char* n) const
    {
        for (const auto& c : children)
            if (c->name == n)
                return c.get();
        return nullptr;
    }
    std::vector<const Node*> all(const char* n) const
    {
        std::vector<const Node*> out;
        for (const auto& c : children)
            if (c->name == n)
                out.push_back(c.get());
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

std::unique_ptr<Node> parse(const QByteArray& data, const std::string& file, std::string* error)
{
    QXmlStreamReader xml(data);
    auto root = std::make_unique<Node>();
    std::vector<Node*> stack{root.get()};
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            auto n = std::make_unique<Node>();
            n->name = xml.name().toString().toStdString();
            n->line = static_cast<long>(xml.lineNumber());
            for (const QXmlStreamAttribute& a : xml.attributes())
                n->attributes.emplace_back(a.name().toString().toStdString(),
                                           trimmed(a.value().toString()));
            Node* raw = n.get();
            stack.back()->children.push_back(std::move(n));
            stack.push_back(raw);
        } else if (xml.isEndElement()) {
            stack.back()->text = trimmed(QString::fromStdString(stack.back()->text));
            stack.pop_back();
        } else if (xml.isCharacters()) {
            stack.back()->text += xml.text().toString().toStdString();
        }
    }
    if (xml.hasError()) {
        *error = file + ":" + std::to_string(xml.lineNumber()) + ":" +
                 std::to_string(xml.columnNumber()) + ": XML error: " +
                 xml.errorString().toStdString();
        return nullptr;
    }
    return root;
}

bool number(const std::string& t, double* v)
{
    if (t.empty())
        return false;
    char* end = nullptr;
    *v = std::strtod(t.c_str(), &end);
    return end && *end == '\0' && std::isfinite(*v);
}

struct Reader {
    std::string file;
    std::string* error;

    bool fail(const Node* n, const std::string& what)
    {
        *error = file + ":" + std::to_string(n ? n->line : 0) + ": " + what;
        return false;
    }

    bool value(const Node* parent, const char* name, bool required, double* v)
    {
        const Node* n = parent->child(name);
        if (!n) {
            if (required)
                return fail(parent, parent->name + " has no " + name);
            return true;
        }
        const std::string t = n->at({"value"});
        if (!number(t, v))
            return fail(n, std::string(name) + " value '" + t + "' is not a number");
        return true;
    }

    bool origin(const Node* n, ImpOrigin* o)
    {
        o->id = n->attribute("publicID");
        const std::string t = n->at({"time", "value"});
        if (t.empty())
            return fail(n, "origin " + o->id + " has no time");
        if (!parse_time_text(t, &o->time))
            return fail(n->child("time"), "origin time '" + t + "' is not a time");
        if (!value(n, "latitude", true, &o->lat) || !value(n, "longitude", true, &o->lon))
            return false;
        if (o->lat < -90.0 || o->lat > 90.0 || o->lon < -180.0 || o->lon > 360.0)
            return fail(n, "origin " + o->id + " coordinates out of range");
        double depth = NAN;
        if (!value(n, "depth", false, &depth))
            return false;
        if (std::isfinite(depth))
            o->depth = depth / 1000.0;  // QuakeML depths are metres
        if (const Node* q = n->child("quality")) {
            double v = 0;
            if (number(q->at({"associatedPhaseCount"}), &v))
                o->nass = count_value(v);
            if (number(q->at({"usedPhaseCount"}), &v))
                o->ndef = count_value(v);
        }
        o->auth = ascii_text(QString::fromStdString(n->at({"creationInfo", "agencyID"})));
        o->algorithm = ascii_text(QString::fromStdString(n->at({"methodID"})));
        for (const Node* a : n->all("arrival")) {
            ImpArrival r;
            r.pickId = a->at({"pickID"});
            r.phase = ascii_text(QString::fromStdString(a->at({"phase"})));
            double v = 0;
            if (number(a->at({"distance"}), &v))
                r.distance = v;
            if (number(a->at({"azimuth"}), &v))
                r.azimuth = v;
            if (number(a->at({"timeResidual"}), &v))
                r.residual = v;
            if (number(a->at({"timeWeight"}), &v))
                r.defining = v > 0.0;
            if (r.pickId.empty())
                return fail(a, "arrival without pickID");
            o->arrivals.push_back(r);
        }
        if (o->nass < 0)
            o->nass = static_cast<long>(o->arrivals.size());
        return true;
    }

    bool event(const Node* n, ImpEvent* e)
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
            if (!value(m, "mag", true, &r.value))
                return false;
            r.type = ascii_text(QString::fromStdString(m->at({"type"})));
            r.originId = m->at({"originID"});
            double v = 0;
            if (number(m->at({"stationCount"}), &v))
                r.nsta = count_value(v);
            r.auth = ascii_text(QString::fromStdString(m->at({"creationInfo", "agencyID"})));
            e->magnitudes.push_back(r);
        }
        for (const Node* p : n->all("pick")) {
            ImpPick r;
            r.id = p->attribute("publicID");
            const std::string t = p->at({"time", "value"});
            if (!parse_time_text(t, &r.time))
                return fail(p, "pick " + r.id + " time '" + t + "' is not a time");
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
                    if (!value(t, names[i], true, &r.m[i]))
                        return false;
                double s = -1;
                if (!value(mt, "scalarMoment", false, &s))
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

}  // namespace

bool read_quakeml(const QByteArray& data, const std::string& file, Catalogue* out,
                  std::string* error)
{
    std::unique_ptr<Node> root = parse(data, file, error);
    if (!root)
        return false;
    const Node* q = root->child("quakeml");
    const Node* params = q ? q->child("eventParameters") : nullptr;
    if (!params) {
        *error = file + ":1: not QuakeML: no quakeml/eventParameters element";
        return false;
    }
    Reader r{file, error};
    for (const Node* n : params->all("event")) {
        ImpEvent e;
        if (!r.event(n, &e))
            return false;
        out->events.push_back(std::move(e));
    }
    return true;
}
