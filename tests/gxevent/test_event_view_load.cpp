// Loading a database on the worker pool gives what the one-thread reader
// gives: the same linked records, the same complaints in the same order, and
// a table state from which appends are read as appends.
#include <gtest/gtest.h>

#include <iomanip>
#include <random>
#include <sstream>

#include "GxEventView.h"
#include "gx_reference_p.h"
#include "KeyedMap.h"
#include "css_test_util.h"
#include "gx_error.h"

namespace {

constexpr double kT0 = 1500000000.0;
constexpr long kEvents = 20000;

std::string ref(const DbRef& r)
{
    return r.isValid() ? std::to_string(r.table) + "/" + std::to_string(r.record) : "-";
}

// Everything a view holds, as text, so that two views compare at once and a
// difference shows where it is.
std::string dump(GxEventView& view)
{
    std::ostringstream out;
    out << std::setprecision(17);
    PtrList* list = nullptr;
    EXPECT_EQ(view.refreshEvents(&list), 0);
    const auto magnitude = [&out](const GXEVMagnitude* m) {
        out << " mag " << m->magid << ' ' << m->magtype << ' ' << m->magnitude << ' '
            << ref(m->dbnetmag);
        for (int i = 0; m->stamags && i < m->stamags->size(); ++i) {
            const auto* s = static_cast<const GXEVStamag*>(m->stamags->get(i));
            out << " sta " << s->magid << ' ' << s->magnitude << ' ' << ref(s->dbstamag);
        }
    };
    for (void* p : *list) {
        auto* e = static_cast<GXEVEvent*>(p);
        out << "event " << e->evid << ' ' << e->prefor << ' ' << e->order << ' ' << e->lddate
            << ' ' << ref(e->dbevent) << " pref " << (e->pref_origin ? e->pref_origin->orid : -1)
            << ' ' << (e->pref_magnitude ? e->pref_magnitude->magid : -1) << ' '
            << (e->pref_moment ? e->pref_moment->mtid : -1) << '\n';
        for (int i = 0; i < e->origins->size(); ++i) {
            const auto* o = static_cast<const GXEVOrigin*>(e->origins->get(i));
            out << "  origin " << o->orid << ' ' << o->ndef << ' ' << o->nass << ' ' << o->time
                << ' ' << o->lat << ' ' << o->lon << ' ' << o->depth << ' ' << o->lddate << ' '
                << ref(o->dborigin) << ' ' << ref(o->dborigerr);
            for (int k = 0; o->magnitudes && k < o->magnitudes->size(); ++k)
                magnitude(static_cast<const GXEVMagnitude*>(o->magnitudes->get(k)));
            for (int k = 0; o->moments && k < o->moments->size(); ++k) {
                const auto* m = static_cast<const GXEVMoment*>(o->moments->get(k));
                out << " mt " << m->mtid << ' ' << m->lddate << ' ' << ref(m->dbmt);
            }
            out << '\n';
        }
        if (e->evid % 97 == 0 && view.refreshAssociations(e) == 0) {
            for (int i = 0; i < e->pref_origin->associations->size(); ++i) {
                const auto* a =
                    static_cast<const GXEVAssociation*>(e->pref_origin->associations->get(i));
                out << "  assoc " << a->arid << ' ' << a->defining << ' ' << ref(a->dbassoc)
                    << ' ' << ref(a->dbarrival) << ' ' << (a->station ? a->station->sta : "-")
                    << '\n';
            }
        }
    }
    for (const GXEV_Table& t : view.tables())
        out << "table " << t.name << ' ' << t.rows << ' ' << t.exists << '\n';
    out << "malformed " << view.malformedRows() << " bytes " << view.bytesRead() << '\n';
    return out.str();
}

std::string originRow(long orid, long evid, double lat)
{
    const double t = kT0 + orid * 17.0;
    CssRecord o("origin");
    o.set("lat", lat).set("lon", -179.0 + (orid % 3580) * 0.1).set("depth", (orid % 700) * 1.5);
    o.set("time", t).set("orid", orid).set("evid", evid).set("jdate", css_jdate(t));
    o.set("nass", orid % 40).set("ndef", orid % 30).set("ml", 1.0 + (orid % 50) * 0.1);
    o.set("auth", "load test").set("lddate", css_lddate_text(t + 99.0));
    return formatRow(o);
}

std::string eventRow(long evid, long prefor)
{
    CssRecord e("event");
    e.set("evid", evid).set("evname", "ev " + std::to_string(evid)).set("prefor", prefor);
    e.set("auth", "load test").set("lddate", css_lddate_text(kT0 + evid));
    return formatRow(e);
}

// Malformed lines of every kind the reader refuses, given a good row to spoil.
std::string oddLine(std::mt19937& rng, std::string good)
{
    good.pop_back();  // the newline
    switch (rng() % 9) {
    case 0: return "12345\n";                                 // short line
    case 1: return good + "   x\n";                            // too long
    case 2: good[good.size() / 2] = '\x01'; return good + "\n";  // binary
    case 3: return good.replace(0, 8, "  abc.de") + "\n";      // bad number
    case 4: return good.replace(0, 9, "  95.0000") + "\n";     // value out of range
    case 5: return "\n";                                       // blank
    case 6: return good + "\r\n";                              // CRLF: fine
    case 7: return good + "  \n";                              // trailing blanks: fine
    default: return std::string(good.size() - 40, ' ') + "\n";
    }
}

// The line padded with blanks (which the reader tolerates) to 128 bytes, so
// that every boundary at a multiple of 128 in the file starts a line.
std::string padded(const std::string& line)
{
    return line.substr(0, line.size() - 1) + std::string(128 - line.size(), ' ') + "\n";
}

// A database with every table the view links and odd rows spread through
// the large ones: malformed lines, rows replaced by later ones, origins that
// move to another event, events without their preferred origin, a line
// longer than the reader's buffer and an event row still being written. The
// event rows are padded so that lines start where the file is cut into
// pieces; the others are not, so that lines cross those places.
std::string makeDatabase(const ScratchDir& dir)
{
    std::mt19937 rng(17);
    std::string event, origin, origerr, netmag, stamag, mt, assoc, arrival, site;
    for (int s = 0; s < 40; ++s) {
        CssRecord r("site");
        r.set("sta", "S" + std::to_string(s)).set("ondate", 2000001).set("lat", -60.0 + s * 3);
        r.set("lon", -170.0 + s * 8).set("elev", 0.1 * s);
        site += formatRow(r);
    }
    long arid = 1;
    for (long evid = 1; evid <= kEvents; ++evid) {
        const long orid = evid;
        const long prefor = evid % 501 == 0 ? -1 : (evid % 433 == 0 ? orid + 7000000 : orid);
        event += padded(eventRow(evid, prefor));
        origin += originRow(orid, evid, -80.0 + (evid % 1600) * 0.1);
        if (evid % 3 == 0)
            origin += originRow(orid + 5000000, evid, 10.0);  // a second origin
        if (rng() % 50 == 0)
            origin += oddLine(rng, originRow(orid, evid, 1.0));
        if (rng() % 80 == 0)
            event += padded(oddLine(rng, eventRow(evid, prefor)));
        if (evid % 211 == 0)
            event += padded(eventRow(evid / 2, evid / 2));  // replaces an earlier event row
        if (evid % 307 == 0)
            origin += originRow(evid / 3, evid, 20.0);  // moves an origin to this event
        if (evid % 5 == 0) {
            CssRecord e("origerr");
            e.set("orid", orid).set("sdobs", 0.5);
            origerr += formatRow(e);
        }
        for (int k = 0; k < 1 + static_cast<int>(evid % 3); ++k) {
            static const char* const kTypes[] = {"ml", "mb", "Mw", "ms", "md", "x"};
            const long magid = evid * 4 + k;
            CssRecord m("netmag");
            m.set("magid", magid).set("orid", orid).set("evid", evid);
            m.set("magtype", kTypes[(evid + k) % 6]).set("magnitude", 2.0 + (magid % 60) * 0.1);
            netmag += formatRow(m);
            if (k == 0 && evid % 7 == 0) {
                CssRecord sm("stamag");
                sm.set("magid", magid).set("sta", "S1").set("magnitude", 2.5);
                stamag += formatRow(sm);
            }
        }
        if (evid % 11 == 0) {
            CssRecord m("mt");
            m.set("mtid", evid).set("orid", evid % 22 == 0 ? orid : -1).set("evid", evid);
            m.set("tmrr", 1e17).set("lddate", css_lddate_text(kT0 + evid % 13));
            mt += formatRow(m);
        }
        if (evid % 97 == 0) {
            for (int k = 0; k < 4; ++k, ++arid) {
                const std::string sta = "S" + std::to_string((evid + k) % 40);
                CssRecord a("arrival");
                a.set("sta", sta).set("time", kT0 + orid * 17.0 + 30 + k).set("arid", arid);
                a.set("iphase", "P");
                arrival += formatRow(a);
                CssRecord as("assoc");
                as.set("arid", arid).set("orid", orid).set("sta", sta).set("phase", "P");
                as.set("delta", 10.0 + k).set("timedef", k % 2 ? "d" : "n");
                assoc += formatRow(as);
            }
        }
        if (evid == kEvents / 2)
            origin += std::string((1 << 20) + 100, 'x') + "\n";  // beyond the reader's buffer
    }
    event += eventRow(kEvents + 1, kEvents + 1).substr(0, 30);  // no newline yet
    const std::string prefix = dir.file("load");
    writeFile(prefix + ".event", event);
    writeFile(prefix + ".origin", origin);
    writeFile(prefix + ".origerr", origerr);
    writeFile(prefix + ".netmag", netmag);
    writeFile(prefix + ".stamag", stamag);
    writeFile(prefix + ".mt", mt);
    writeFile(prefix + ".assoc", assoc);
    writeFile(prefix + ".arrival", arrival);
    writeFile(prefix + ".site", site);
    return prefix;
}

// Empty when the dumps are equal, else their first differing line (a whole
// dump is too large to print).
std::string firstDifference(const std::string& got, const std::string& want)
{
    std::istringstream g(got), w(want);
    std::string a, b;
    for (long line = 1;; ++line) {
        const bool moreG = static_cast<bool>(std::getline(g, a));
        const bool moreW = static_cast<bool>(std::getline(w, b));
        if (!moreG && !moreW)
            return "";
        if (!moreG || !moreW || a != b)
            return "line " + std::to_string(line) + ": got '" + (moreG ? a : "<end>") +
                   "', want '" + (moreW ? b : "<end>") + "'";
    }
}

struct Loaded {
    std::string text;
    std::vector<std::string> complaints;
};

Loaded load(GxEventView& view, const std::string& prefix, int threads)
{
    const GxReferenceScope reference(GxReference::EventLoad, threads == 0);
    view.setLoadThreads(threads);
    gx_take_complaints();
    EXPECT_EQ(view.configure("dbname", prefix.c_str(), nullptr), 0) << gx_error_text();
    return Loaded{dump(view), gx_take_complaints()};
}

class EventViewLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gx_set_complaints_quiet(true);
        gx_take_complaints();
        prefix = makeDatabase(dir);
    }
    void TearDown() override { gx_set_complaints_quiet(false); }
    ScratchDir dir;
    std::string prefix;
};

TEST_F(EventViewLoadTest, PoolLoadEqualsOneThreadLoad)
{
    GxEventView reference(nullptr);
    const Loaded want = load(reference, prefix, 0);
    ASSERT_GT(reference.malformedRows(), 100);  // the odd rows are there
    ASSERT_LT(want.complaints.size(), 1000u);   // and all of them are in the log
    ASSERT_EQ(want.complaints.size(), static_cast<size_t>(reference.malformedRows()));
    for (int threads : {1, 2, 3, 8, 15}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        GxEventView view(nullptr);
        const Loaded got = load(view, prefix, threads);
        EXPECT_EQ(firstDifference(got.text, want.text), "");
        EXPECT_EQ(got.complaints, want.complaints);
    }
}

TEST_F(EventViewLoadTest, AppendsAfterAPoolLoadAreReadAsAppends)
{
    GxEventView reference(nullptr), view(nullptr);
    load(reference, prefix, 0);
    load(view, prefix, 4);
    // The event row being written is finished, and more rows come.
    appendFile(prefix + ".event",
               eventRow(kEvents + 1, kEvents + 1).substr(30) + eventRow(kEvents + 2, 3));
    // Also the origin an event has been waiting for, and a magnitude of
    // origin 204, which event 204 prefers but which is filed under event 614.
    appendFile(prefix + ".origin", originRow(kEvents + 1, kEvents + 1, 5.0) +
                                       originRow(433 + 7000000, 433, 6.0));
    CssRecord mag("netmag");
    mag.set("magid", 999999).set("orid", 204).set("evid", 614).set("magtype", "Mw");
    appendFile(prefix + ".netmag", formatRow(mag.set("magnitude", 6.5)));
    for (GxEventView* v : {&reference, &view}) {
        KeyedMap* changes = nullptr;
        const uint64_t before = v->bytesRead();
        EXPECT_EQ(v->checkChanges(&changes), 3);
        EXPECT_EQ(reinterpret_cast<intptr_t>(changes->get("event")), 1);
        EXPECT_EQ(reinterpret_cast<intptr_t>(changes->get("origin")), 1);
        EXPECT_LT(v->bytesRead() - before, 1000u);
        delete changes;
    }
    const std::string got = dump(view);
    EXPECT_NE(got.find("\nevent 433 7000433 "), std::string::npos);  // linked at last
    EXPECT_NE(got.find(" pref 204 999999 "), std::string::npos);       // linked again
    EXPECT_EQ(firstDifference(got, dump(reference)), "");
    EXPECT_EQ(gx_take_complaints(), std::vector<std::string>());
}

}  // namespace
