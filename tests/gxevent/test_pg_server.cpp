// The private PostgreSQL server of the tests: it runs, admits the test user
// by its socket and no other user, and comes back after a restart.
#include <gtest/gtest.h>

#include "pg_server.h"

namespace {

std::string scalar(PGconn* c, const char* sql)
{
    PGresult* r = PQexec(c, sql);
    std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                         ? PQgetvalue(r, 0, 0)
                         : std::string("error: ") + PQerrorMessage(c);
    PQclear(r);
    return v;
}

}  // namespace

TEST(PgServerFixture, AdmitsOnlyTheTestUserAndSurvivesARestart)
{
    PgServer* pg = nullptr;
    PG_SERVER_OR_SKIP(pg);
    const std::string db = pg->createDatabase();
    ASSERT_FALSE(db.empty());

    PGconn* c = PQconnectdb(pg->uri(db).c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    EXPECT_EQ(scalar(c, "SELECT current_database()"), db);
    PQfinish(c);

    const std::string other = "postgresql://postgres@/" + db + "?host=" + pg->socketDir() +
                              "&port=" + std::to_string(pg->port());
    PGconn* refused = PQconnectdb(other.c_str());
    EXPECT_NE(PQstatus(refused), CONNECTION_OK);
    PQfinish(refused);

    ASSERT_TRUE(pg->restart());
    c = PQconnectdb(pg->uri(db).c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    EXPECT_EQ(scalar(c, "SELECT 1"), "1");
    PQfinish(c);
    EXPECT_TRUE(pg->dropDatabase(db));
}
