// Batches of complete events for the writer tests, and the check that a
// database shows each event with exactly the rows written with it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "CssDatabase.h"
#include "GxEventView.h"
#include "GxEventWriter.h"
#include "css_test_util.h"
#include "gx_error.h"
#include "gxev_fileio.h"

// One event per token: origin, origerr, netmag and mt rows whose auth is the
// token, and the event row (evname = token) last. Ids count from 1 within the
// batch, as the writer expects.
inline GxEventBatch tokenEvents(const std::vector<std::string>& tokens)
{
    GxEventBatch b;
    long id = 0;
    for (const std::string& t : tokens) {
        ++id;
        const double n = static_cast<double>(id);
        const double lat = -80.0 + static_cast<double>(std::hash<std::string>()(t) % 16000) / 100.0;
        CssRecord o("origin");
        o.set("orid", n).set("evid", n).set("lat", lat).set("lon", 10.0).set("depth", 5.0);
        o.set("time", 1.6e9 + n).set("mb", 4.5).set("mbid", n).set("auth", t);
        b.rows["origin"].push_back(o);
        CssRecord oe("origerr");
        oe.set("orid", n).set("sdobs", 0.5);
        b.rows["origerr"].push_back(oe);
        CssRecord m("netmag");
        m.set("magid", n).set("orid", n).set("evid", n).set("magtype", "mb");
        m.set("magnitude", 4.5).set("auth", t);
        b.rows["netmag"].push_back(m);
        CssRecord mt("mt");
        mt.set("mtid", n).set("orid", n).set("evid", n).set("tmrr", 1e17).set("tmtt", -1e17);
        mt.set("tmpp", 0.0).set("tmrt", 0.0).set("tmrp", 0.0).set("tmtp", 0.0);
        mt.set("scm", 1e17).set("auth", t);
        b.rows["mt"].push_back(mt);
        CssRecord e("event");
        e.set("evid", n).set("evname", t).set("prefor", n).set("auth", "test");
        b.rows["event"].push_back(e);
    }
    return b;
}

// Loads the database with a fresh view and checks every visible event: its
// preferred origin, magnitude and moment tensor carry its token, and exactly
// one origin, netmag and mt row of the tables carry its evid. Returns the
// tokens of the visible events (a token seen twice fails the check).
inline std::vector<std::string> checkedTokens(const std::string& prefix)
{
    std::vector<std::string> tokens;
    GxEventView view(nullptr);
    EXPECT_EQ(view.configure("dbname", prefix.c_str(), nullptr), 0) << gx_error_text();
    PtrList* events = nullptr;
    EXPECT_EQ(view.refreshEvents(&events), 0);
    EXPECT_EQ(view.malformedRows(), 0);
    if (!events)
        return tokens;
    std::map<long, int> perEvid[3];
    const char* tables[3] = {"origin", "netmag", "mt"};
    for (int i = 0; i < 3; ++i) {
        const CssSchema& s = *css_schema(tables[i]);
        CssTable t(s, prefix + "." + tables[i]);
        const int field = s.fieldIndex("evid");
        t.readNew([&](const CssRow& row, long) { ++perEvid[i][row.integer(field)]; });
    }
    std::set<std::string> seen;
    for (void* p : *events) {
        const GXEVEvent* e = static_cast<GXEVEvent*>(p);
        std::string token, auth;
        EXPECT_EQ(gx_db_get_text(e->dbevent, "evname", &token), 0);
        EXPECT_TRUE(seen.insert(token).second) << "event " << token << " seen twice";
        tokens.push_back(token);
        EXPECT_EQ(gx_db_get_text(e->pref_origin->dborigin, "auth", &auth), 0);
        EXPECT_EQ(auth, token) << "evid " << e->evid << " has another event's origin";
        EXPECT_TRUE(e->pref_origin->dborigerr.isValid()) << token;
        if (!e->pref_magnitude || !e->pref_moment) {
            ADD_FAILURE() << "event " << token << " without magnitude or moment tensor";
            continue;
        }
        EXPECT_EQ(gx_db_get_text(e->pref_magnitude->dbnetmag, "auth", &auth), 0);
        EXPECT_EQ(auth, token);
        EXPECT_EQ(gx_db_get_text(e->pref_moment->dbmt, "auth", &auth), 0);
        EXPECT_EQ(auth, token);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(perEvid[i][e->evid], 1) << tables[i] << " rows of evid " << e->evid;
    }
    return tokens;
}

// Names in a directory that are not the given database's tables or lock.
inline std::vector<std::string> strayFiles(const ScratchDir& dir, const std::string& name)
{
    std::set<std::string> expected{name + ".lock"};
    for (const std::string& t : css_table_names())
        expected.insert(name + "." + t);
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string n = e.path().filename().string();
        if (n.rfind(name + ".", 0) == 0 && !expected.count(n))
            out.push_back(n);
    }
    return out;
}

// A scratch database DIR/db, quiet complaints and no injected faults.
class WriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gx_set_complaints_quiet(true);
        gx_take_complaints();
        gxev::set_write_faults({});
        prefix = dir.file("db");
    }
    void TearDown() override { gxev::set_write_faults({}); }

    std::unique_ptr<GxEventWriter> writer(double lockTimeout = 5.0)
    {
        GxEventWriterOptions o;
        o.lockTimeoutSeconds = lockTimeout;
        std::string why;
        auto w = GxEventWriter::open(prefix, o, &why);
        EXPECT_TRUE(w) << why;
        return w;
    }
    // Every table file of the database, for before/after comparisons.
    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> s;
        for (const std::string& t : css_table_names()) {
            struct stat st {};
            if (::stat((prefix + "." + t).c_str(), &st) == 0)
                s[t] = readFile(prefix + "." + t);
        }
        return s;
    }

    ScratchDir dir;
    std::string prefix;
};
