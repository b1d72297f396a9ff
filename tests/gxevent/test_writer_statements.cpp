// A caller's statements in the transaction of an append: committed with the
// rows, taken back with them when they fail, refused by flat files.
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include "pg_test_util.h"
#include "writer_test_util.h"

namespace {

// Checks that statements handed to appendWith share the fate of the rows written with them. The
// caller's function runs inside the writer's open transaction and gets the new ids; if it returns
// false, the append returns -1 and leaves no rows. Results are counted by countRows over a
// connection of its own, which sees committed rows only and gives -1 when the query fails. A
// flat-file writer must turn such an append down without calling the function.
long countRows(const std::string& uri, const char* sql)
{
    PGconn* c = PQconnectdb(uri.c_str());
    PGresult* r = PQexec(c, sql);
    const long n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atol(PQgetvalue(r, 0, 0)) : -1;
    PQclear(r);
    PQfinish(c);
    return n;
}

// The ids are passed as text, so the statement casts them to bigint.
constexpr const char* kRemember =
    "INSERT INTO gxev_feed_idmap (public_id, evid, prefor, fingerprint) "
    "VALUES ($1, $2::bigint, $3::bigint, '-')";

}  // namespace

TEST(WriterStatements, RunInTheAppendsTransactionWithTheIdsTheRowsGot)
{
    PgServer* pg = nullptr;
    PG_SERVER_OR_SKIP(pg);
    const std::string uri = newServerDatabase(*pg);
    ASSERT_FALSE(uri.empty());
    std::string why;
    auto writer = GxEventWriter::open(uri, GxEventWriterOptions(), &why);
    ASSERT_TRUE(writer) << why;
    EXPECT_TRUE(writer->runsStatements());
    // Takes id 1, so that the append under test gets 2 and its ids differ from those of a first
    // row.
    ASSERT_EQ(writer->append(tokenEvents({"before"}), nullptr, &why), 0) << why;

    GxEventIds seen, first;
    const GxEventAlso remember = [&](GxEventTransaction& tx, const GxEventIds& ids,
                                     std::string* w) {
        // Kept to compare with the ids appendWith hands back after the commit; the function and
        // the caller must be told the same ones.
        seen = ids;
        std::vector<std::vector<std::string>> rows;
        // The chain stops at the first failure. The SELECT finds event "a" before it is committed,
        // which shows that the rows are written first and that both statements run in the same
        // transaction. The size test guards rows[0][0].
        return tx.exec(kRemember, {"a", std::to_string(ids.evid), std::to_string(ids.orid)},
                       nullptr, w) &&
               tx.exec("SELECT evid FROM event WHERE evname = $1", {"a"}, &rows, w) &&
               rows.size() == 1 && rows[0][0] == std::to_string(ids.evid);
    };
    ASSERT_EQ(writer->appendWith(tokenEvents({"a"}), remember, &first, &why), 0) << why;
    EXPECT_EQ(seen.evid, first.evid);
    EXPECT_EQ(seen.orid, first.orid);
    EXPECT_EQ(first.evid, 2);
    EXPECT_EQ(countRows(uri, "SELECT count(*) FROM gxev_feed_idmap WHERE evid = 2 AND prefor = 2"),
              1);

    // A statement that fails, or a caller that says no, takes the rows back too.
    struct Case {
        // The reason is a piece of text that must turn up in the error the caller gets.
        const char* name;
        GxEventAlso also;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"duplicate key", [&](GxEventTransaction& tx, const GxEventIds& ids, std::string* w) {
             // The first append already stored public_id "a", so the insert fails in the server
             // after the rows of "b" were written.
             return tx.exec(kRemember, {"a", std::to_string(ids.evid), "1"}, nullptr, w);
         }, "duplicate key"},
        {"caller refuses", [](GxEventTransaction&, const GxEventIds&, std::string* w) {
             *w = "not today";
             return false;
         }, "not today"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the message of the previous case cannot satisfy this one.
        why.clear();
        EXPECT_EQ(writer->appendWith(tokenEvents({"b"}), c.also, nullptr, &why), -1);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        // Still "before" and "a"; a row of "b" left behind would make it 3.
        EXPECT_EQ(countRows(uri, "SELECT count(*) FROM event"), 2);
        EXPECT_EQ(countRows(uri, "SELECT count(*) FROM origin"), 2);
        EXPECT_EQ(countRows(uri, "SELECT count(*) FROM gxev_feed_idmap"), 1);
    }
    // The writer goes on as before.
    ASSERT_EQ(writer->append(tokenEvents({"c"}), &first, &why), 0) << why;
    // The two undone appends add nothing: "before", "a" and "c" make 3.
    EXPECT_EQ(countRows(uri, "SELECT count(*) FROM event"), 3);
}

TEST(WriterStatements, FlatFilesRefuseThemAndWriteNothing)
{
    ScratchDir dir;
    const std::string prefix = dir.file("db");
    std::string why;
    auto writer = GxEventWriter::open(prefix, GxEventWriterOptions(), &why);
    ASSERT_TRUE(writer) << why;
    EXPECT_FALSE(writer->runsStatements());
    bool called = false;
    // Would agree if it were called, so the -1 can only come from the writer itself.
    const GxEventAlso also = [&](GxEventTransaction&, const GxEventIds&, std::string*) {
        called = true;
        return true;
    };
    EXPECT_EQ(writer->appendWith(tokenEvents({"a"}), also, nullptr, &why), -1);
    EXPECT_NE(why.find("need a server database"), std::string::npos) << why;
    EXPECT_FALSE(called);
    EXPECT_EQ(readFile(prefix + ".event"), "");
}
