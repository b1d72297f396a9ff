/*
 * Turns a parsed event into rows of the CSS3.0 tables, and stations into site rows. event_rows
 * draws new numbers from the caller's NextIds and maps the source's own ids to them, and rows
 * refer to each other through these maps; so origins are numbered before magnitudes, and picks
 * before the arrivals and station magnitudes that point at them. The rows gather in a local set,
 * are checked unless the caller says that was done, and reach *out only when the whole event has
 * passed. A refused event thus adds no rows, though the ids it took stay used.
 */
#include "css_out.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QString>

#include "gxev_validate.h"

namespace {

// QuakeML writes "quarry blast", USGS GeoJSON and CSV "quarry_blast" or
// "quarry"; letter case and underscores vary between agencies.
std::string etypeOf(std::string type)
{
    // Folding case and underscores first lets one test cover the variants: "Quarry_Blast" becomes
    // "quarry blast" and gives "qb".
    for (char& c : type)
        c = c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (type == "earthquake")
        return "eq";
    if (type == "quarry blast" || type == "quarry")
        return "qb";
    // A substring test, so "nuclear explosion" and "chemical explosion" both give "ex".
    if (type.find("explosion") != std::string::npos)
        return "ex";
    // A type that is given but not recognised becomes "o"; "-" is kept for no type at all.
    return type.empty() ? "-" : "o";
}

// CSS3.0's first motion: c(ompression) or d(ilatation) for the short-period
// record, then the long-period one, which QuakeML does not give.
std::string firstMotion(const std::string& polarity)
{
    if (polarity == "positive")
        return "c.";
    if (polarity == "negative")
        return "d.";
    // "undecidable" and an empty polarity both end here.
    return "-";
}

// The onset as CSS3.0's quality letter: i(mpulsive), e(mergent), w(eak).
std::string onsetQuality(const std::string& onset)
{
    if (onset == "impulsive")
        return "i";
    if (onset == "emergent")
        return "e";
    if (onset == "questionable")
        return "w";
    return "-";
}

std::string orDash(const std::string& s)
{
    return s.empty() ? "-" : s;
}

// Infinite values are replaced as well, since the test is isfinite.
double nullIfNan(double v, double null)
{
    return std::isfinite(v) ? v : null;
}

// The magnitude the file names as preferred, when there is a choice to make.
const ImpMagnitude* namedPreferredMagnitude(const ImpEvent& e)
{
    // With a single magnitude there is nothing to choose, so it gets neither a remark line nor a
    // commid. An id that matches no magnitude also gives null.
    if (e.preferredMagnitudeId.empty() || e.magnitudes.size() < 2)
        return nullptr;
    for (const ImpMagnitude& m : e.magnitudes)
        if (m.id == e.preferredMagnitudeId)
            return &m;
    return nullptr;
}

}  // namespace

std::vector<std::string> remark_lines(const ImpEvent& e)
{
    constexpr size_t kWidth = 80;  // remark.remark
    constexpr size_t kMaxLines = 10;  // of one value: no real id or name is longer
    std::vector<std::string> lines;
    auto add = [&lines](const std::string& key, const std::string& value) {
        // The room is what the key and ": " leave of the 80 characters: 72 for "region", so its 10
        // lines carry at most 720 characters and the rest is dropped. The subtraction is unsigned,
        // so a key must stay shorter than 78 characters. An empty value adds no line.
        const size_t room = kWidth - key.size() - 2;
        for (size_t at = 0; at < value.size() && at < kMaxLines * room; at += room)
            lines.push_back(key + ": " + value.substr(at, room));
    };
    const std::string id = ascii_text(QString::fromStdString(e.id));
    // The id is worth a line only where evname does not already hold it in full.
    if (!id.empty() && event_name(e) != id)
        add("public id", id);
    add("region", e.name);
    if (const ImpOrigin* o = e.preferredOrigin()) {
        add("evaluation mode", o->evaluationMode);
        add("evaluation status", o->evaluationStatus);
    }
    if (const ImpMagnitude* m = namedPreferredMagnitude(e)) {
        char value[32];
        // Type and value share one line, as in "preferred magnitude: mw 6.50"; without a type the
        // value stands alone.
        std::snprintf(value, sizeof value, "%.2f", m->value);
        add("preferred magnitude", (m->type.empty() ? "" : m->type + " ") + value);
    }
    return lines;
}

bool event_rows(const ImpEvent& e, const RowOptions& opt, NextIds* ids, TableRows* out,
                std::string* error)
{
    // Rows stay here until every check has passed, so that an early return leaves *out as it was.
    TableRows rows;
    const long evid = ids->evid++;
    std::map<std::string, long> orids;
    const ImpOrigin* pref = e.preferredOrigin();
    if (!pref) {
        *error = (e.where.empty() ? "" : e.where + ": ") + "event " + e.id + " has no origin";
        return false;
    }
    // The map is keyed by the source id, so origin ids must be distinct within the event: of two
    // equal ones the later number would win and both origins would get the same orid. distinct_ids
    // gives them that form.
    for (const ImpOrigin& o : e.origins)
        orids[o.id] = ids->orid++;
    // An empty or unknown origin id falls back to the preferred origin, so a magnitude or tensor
    // that names none still gets a valid orid.
    auto oridOf = [&](const std::string& id) {
        const auto it = orids.find(id);
        return it != orids.end() ? it->second : orids[pref->id];
    };
    const ImpMagnitude* prefMag = e.preferredMagnitude();

    // The comment is numbered by the evid: one comment per event.
    const std::vector<std::string> remarks = opt.remarks ? remark_lines(e)
                                                         : std::vector<std::string>();
    // With no lines to write the commid is -1, so that the event row does not point at a comment
    // that has no remark rows.
    const long commid = remarks.empty() ? -1 : evid;
    for (size_t i = 0; i < remarks.size(); ++i) {
        CssRecord r("remark");
        r.set("commid", commid).set("lineno", static_cast<long>(i + 1)).set("remark", remarks[i]);
        r.set("lddate", css_lddate_text(opt.lddate));
        rows["remark"].push_back(r);
    }
    // Looked up only when a comment exists; otherwise no netmag row may name one.
    const ImpMagnitude* named = commid >= 0 ? namedPreferredMagnitude(e) : nullptr;

    CssRecord ev("event");
    ev.set("evid", evid).set("evname", event_name(e)).set("prefor", oridOf(pref->id));
    ev.set("auth", orDash(e.auth)).set("commid", commid);
    ev.set("lddate", css_lddate_text(opt.lddate));
    rows["event"].push_back(ev);

    // Keyed by address rather than id, so magnitudes without an id stay apart. The pointers hold
    // because e is const here and its vector does not move.
    std::map<const ImpMagnitude*, long> magids;
    for (const ImpMagnitude& m : e.magnitudes) {
        const long magid = ids->magid++;
        magids[&m] = magid;
        CssRecord r("netmag");
        r.set("magid", magid).set("net", orDash(m.auth)).set("orid", oridOf(m.originId));
        r.set("evid", evid).set("magtype", orDash(m.type)).set("nsta", m.nsta);
        r.set("magnitude", m.value).set("auth", orDash(m.auth));
        // The suffix keeps both branches of type long, the type of commid.
        r.set("uncertainty", m.uncertainty).set("commid", &m == named ? commid : -1L);
        r.set("lddate", css_lddate_text(opt.lddate));
        rows["netmag"].push_back(r);
    }
    for (const ImpOrigin& o : e.origins) {
        if (!o.hasUncertainty())
            continue;
        CssRecord r("origerr");
        // These fields hold variances, so a standard error of 3 km is written as 9. Unknown has to
        // be caught first, as squaring -1 would turn it into a believable 1.
        auto squared = [](double s) { return s >= 0 ? s * s : -1.0; };
        r.set("orid", orids[o.id]).set("sxx", squared(o.slon)).set("syy", squared(o.slat));
        r.set("szz", squared(o.sdepth)).set("stt", squared(o.stime)).set("sdobs", o.sdobs);
        r.set("smajax", o.smajax).set("sminax", o.sminax).set("strike", o.strike);
        // An unknown confidence is written as 0, unlike the other fields here, which keep -1.
        r.set("sdepth", o.sdepth).set("stime", o.stime).set("conf", o.conf >= 0 ? o.conf : 0.0);
        r.set("lddate", css_lddate_text(opt.lddate));
        rows["origerr"].push_back(r);
    }
    for (const ImpOrigin& o : e.origins) {
        CssRecord r("origin");
        const long orid = orids[o.id];
        r.set("lat", o.lat).set("lon", o.lon).set("depth", o.depth).set("time", o.time);
        r.set("orid", orid).set("evid", evid).set("jdate", css_jdate(o.time));
        r.set("nass", o.nass).set("ndef", o.ndef).set("etype", etypeOf(e.type));
        r.set("dtype", "-").set("algorithm", orDash(o.algorithm)).set("auth", orDash(o.auth));
        r.set("lddate", css_lddate_text(opt.lddate));
        // The origin row carries one magnitude of each of mb, ms and ml.
        for (const ImpMagnitude& m : e.magnitudes) {
            // oridOf sends a magnitude without an origin id to the preferred origin, so it appears
            // in that origin's row and in no other.
            if (oridOf(m.originId) != orid)
                continue;
            std::string t = m.type;
            for (char& c : t)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Types starting with "mb" share the mb field except "mb_lg", and "Ms_20" goes to ms.
            // Others, such as "Mw", have no field in this row and are found in netmag alone.
            const char* field = t.rfind("mb", 0) == 0 && t != "mb_lg" ? "mb"
                                : t == "ms" || t == "ms_20"        ? "ms"
                                : t == "ml"                         ? "ml"
                                                                    : nullptr;
            // -999 marks a field still unset, so the first magnitude of a kind in file order wins
            // and later ones do not overwrite it.
            if (field && r.number(field) == -999.0) {
                r.set(field, m.value).set(std::string(field) + "id", magids[&m]);
            }
        }
        rows["origin"].push_back(r);
    }
    for (const ImpMoment& m : e.moments) {
        CssRecord r("mt");
        double scm = m.scalar;
        // Written as a negation so that NaN, like -1 or 0, also leads to the computed moment.
        if (!(scm > 0)) {
            const double* t = m.m;  // Frobenius norm / sqrt(2)
            // The off-diagonal terms count twice because the symmetric tensor holds each of them
            // twice. For diagonal terms 1, -1, 0 and no others the sum is 2, and the root of 2 / 2
            // gives a scalar moment of 1.
            scm = std::sqrt((t[0] * t[0] + t[1] * t[1] + t[2] * t[2] +
                             2 * (t[3] * t[3] + t[4] * t[4] + t[5] * t[5])) / 2.0);
        }
        r.set("mtid", ids->mtid++).set("orid", oridOf(m.originId)).set("evid", evid);
        r.set("tmrr", m.m[0]).set("tmtt", m.m[1]).set("tmpp", m.m[2]);
        r.set("tmrt", m.m[3]).set("tmrp", m.m[4]).set("tmtp", m.m[5]).set("scm", scm);
        r.set("auth", orDash(m.auth)).set("lddate", css_lddate_text(opt.lddate));
        rows["mt"].push_back(r);
    }
    for (const ImpMechanism& m : e.mechanisms) {
        CssRecord r("fmech");
        r.set("orid", oridOf(m.originId)).set("evid", evid);
        static const char* const planes[2][3] = {{"str1", "dip1", "rake1"},
                                                 {"str2", "dip2", "rake2"}};
        // The order T, P, N must match that of ImpMechanism::axes, as the loops below pair names
        // and values by index.
        static const char* const axes[3][2] = {
            {"taxazm", "taxplg"}, {"paxazm", "paxplg"}, {"naxazm", "naxplg"}};
        // Angles not given are skipped, which leaves the record's own default in the field.
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                if (std::isfinite(m.planes[i][j]))
                    r.set(planes[i][j], m.planes[i][j]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j)
                if (std::isfinite(m.axes[i][j]))
                    r.set(axes[i][j], m.axes[i][j]);
        r.set("auth", orDash(m.auth)).set("lddate", css_lddate_text(opt.lddate));
        rows["fmech"].push_back(r);
    }
    std::map<std::string, const ImpPick*> picks;
    std::map<std::string, long> arids;
    // The default threshold of 1e9 yields no detection rows; neither does an event without a
    // preferred magnitude, nor a NaN value, which fails the comparison.
    const bool detections = prefMag && prefMag->value >= opt.detectionsMinMag;
    for (const ImpPick& p : e.picks) {
        const long arid = ids->arid++;
        // Both maps are keyed by the pick's source id, which must be distinct within the event for
        // arrivals to find the right pick.
        picks[p.id] = &p;
        arids[p.id] = arid;
        CssRecord r("arrival");
        r.set("sta", p.sta).set("time", p.time).set("arid", arid).set("jdate", css_jdate(p.time));
        r.set("chan", orDash(p.chan)).set("iphase", orDash(p.phase));
        r.set("deltim", p.uncertainty).set("fm", firstMotion(p.polarity));
        r.set("qual", onsetQuality(p.onset));
        r.set("auth", orDash(p.auth)).set("lddate", css_lddate_text(opt.lddate));
        rows["arrival"].push_back(r);
        if (detections) {
            CssRecord d("detection");
            d.set("arid", arid).set("jdate", css_jdate(p.time)).set("time", p.time);
            d.set("sta", p.sta).set("chan", orDash(p.chan));
            d.set("lddate", css_lddate_text(opt.lddate));
            rows["detection"].push_back(d);
        }
    }
    for (const ImpOrigin& o : e.origins) {
        for (const ImpArrival& a : o.arrivals) {
            const auto pick = picks.find(a.pickId);
            // A missing pick refuses the event, since assoc needs its arid and station.
            // drop_dangling removes such arrivals beforehand.
            if (pick == picks.end()) {
                *error = (e.where.empty() ? "" : e.where + ": ") + "event " + e.id + ": arrival refers to unknown pick " + a.pickId;
                return false;
            }
            CssRecord r("assoc");
            r.set("arid", arids[a.pickId]).set("orid", orids[o.id]).set("sta", pick->second->sta);
            // The phase the origin assigned takes precedence over the one the pick was read as;
            // "-" remains when both are empty.
            r.set("phase", orDash(a.phase.empty() ? pick->second->phase : a.phase));
            // An unknown azimuth arrives as -1 but is written as -999, while an unknown distance
            // keeps its -1.
            r.set("delta", a.distance).set("esaz", a.azimuth >= 0 ? a.azimuth : -999.0);
            r.set("timeres", nullIfNan(a.residual, -999.0)).set("timedef", a.defining ? "d" : "n");
            r.set("vmodel", pick->second->auth == "computed" ? "iasp91-approx" : "-");
            r.set("lddate", css_lddate_text(opt.lddate));
            rows["assoc"].push_back(r);
        }
    }
    for (const ImpStationMagnitude& m : e.stationMagnitudes) {
        CssRecord r("stamag");
        const auto mag = std::find_if(e.magnitudes.begin(), e.magnitudes.end(),
                                      [&](const ImpMagnitude& n) { return n.id == m.magnitudeId; });
        // The found element is the same object whose address keyed magids above. A station
        // magnitude that belongs to no network magnitude gets -1.
        r.set("magid", mag != e.magnitudes.end() ? magids[&*mag] : -1L);
        r.set("sta", orDash(m.sta)).set("orid", oridOf(m.originId)).set("evid", evid);
        const auto pick = arids.find(m.pickId);
        r.set("arid", pick != arids.end() ? pick->second : -1L);
        r.set("phase", orDash(m.phase)).set("magtype", orDash(m.type));
        r.set("magnitude", m.value).set("uncertainty", m.uncertainty);
        r.set("auth", orDash(m.auth)).set("lddate", css_lddate_text(opt.lddate));
        rows["stamag"].push_back(r);
    }
    // Check every row now, so a bad event is refused whole with its id.
    for (auto& [table, list] : rows) {
        for (const CssRecord& r : list) {
            if (opt.checked)
                break;
            // Both the layout and the values are tested, and the first failure is reported with
            // the event and table. Callers that set checked must have had these same rows pass
            // before.
            std::string line, why;
            if (!r.format(&line, &why) || css_check_values(r, &why) != 0) {
                *error = (e.where.empty() ? "" : e.where + ": ") + "event " + e.id + ": " + table + ": " + why;
                return false;
            }
        }
    }
    // Appending keeps rows of earlier events, so one TableRows can collect a whole batch.
    for (auto& [table, list] : rows)
        (*out)[table].insert((*out)[table].end(), list.begin(), list.end());
    return true;
}

void site_rows(const std::vector<ImpStation>& stations, double lddate, TableRows* out)
{
    for (const ImpStation& s : stations) {
        CssRecord r("site");
        r.set("sta", s.sta).set("ondate", s.ondate).set("offdate", s.offdate);
        r.set("lat", s.lat).set("lon", s.lon).set("elev", s.elev);
        // Gives "Name (NET)", or just "(NET)" for a station without a name.
        r.set("staname", (s.name.empty() ? "" : s.name + " ") + "(" + s.net + ")");
        r.set("statype", "ss");
        r.set("lddate", css_lddate_text(lddate));
        (*out)["site"].push_back(r);
    }
}
