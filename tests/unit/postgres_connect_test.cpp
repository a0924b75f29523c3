// How a PostgreSQL server is named on the command line and in messages: never with a password,
// each part as a URI needs it, and libpq's messages on one line.

#include <gtest/gtest.h>

#include "office/db/database.hpp"
#include "office/db/postgres_connect.hpp"
#include "office/db/records_read.hpp"

namespace profiledesk::office::db {
namespace {

TEST(PostgresNames, AServerIsAUriOrAConnectionStringAndAFileWithAnEqualsSignIsAFile) {
    EXPECT_TRUE(namesPostgres("postgresql://clerk@db.example/office"));
    EXPECT_TRUE(namesPostgres("postgres:///office"));
    EXPECT_TRUE(namesPostgres("host=db.example dbname=office"));
    EXPECT_FALSE(namesPostgres("office=2026.db"));
    EXPECT_FALSE(namesPostgres("office.db"));
    EXPECT_FALSE(namesPostgres("postgresql.db"));
}

TEST(PostgresNames, MessagesNameTheServerWithoutAPasswordAndOnOneLine) {
    EXPECT_EQ(serverName("clerk", "/var/run/postgresql", "5432", "office"),
              "postgresql://clerk@%2Fvar%2Frun%2Fpostgresql:5432/office");
    EXPECT_EQ(serverName("", "db.example", "", "r\xC3\xA9sum\xC3\xA9 db"),
              "postgresql://db.example/r%C3%A9sum%C3%A9%20db");
    // Letters, digits and -._~ as they are, to the ends of each range; the bytes just past them encoded.
    EXPECT_EQ(serverName("z-Z._~", "a", "5400", "/09:@AZ[`az{"),
              "postgresql://z-Z._~@a:5400/%2F09%3A%40AZ%5B%60az%7B");
    EXPECT_EQ(oneLine("FATAL:  password authentication failed for user \"clerk\"\n"),
              "FATAL: password authentication failed for user \"clerk\"");
    EXPECT_EQ(oneLine("could not connect to server: refused\n\tIs the server running?\n"
                      "could not connect to server: timed out\n"),
              "could not connect to server: refused; could not connect to server: timed out");
    EXPECT_EQ(oneLine(""), "no reason given");

    const Result<OpenedConnection> refused =
        connectPostgres("postgresql://clerk:secret@db.example/office", "--into");
    ASSERT_FALSE(refused.isOk());
    EXPECT_EQ(refused.status().message(),
              "postgresql://clerk@db.example/office: a password on the command line is refused; put it in "
              "PGPASSWORD or ~/.pgpass");
    const Result<OpenedConnection> mangled = connectPostgres("host=db password='secret", "--into");
    ASSERT_FALSE(mangled.isOk());
    EXPECT_TRUE(mangled.status().message().starts_with("--into: not a PostgreSQL connection: "));
    EXPECT_EQ(mangled.status().message().find("secret"), std::string::npos) << mangled.status().message();
}

TEST(DayCondition, TheDaysAreARangeOfTheTimeTextWithTheLastDayWhole) {
    const Dialect postgres{Kind::postgres, "BIGINT", "TEXT", "", "ctid"};
    const Dialect sqlite{Kind::sqlite, "INTEGER", "TEXT", "", "rowid"};
    std::vector<std::string> values{"earlier"};
    EXPECT_EQ(dayCondition(postgres, DateRange{Day(2026, 12, 1), Day(2026, 12, 6)}, values),
              " WHERE entered_at >= $2 AND entered_at < $3");
    EXPECT_EQ(values, (std::vector<std::string>{"earlier", "2026-12-01", "2026-12-06U"}));
    // "2026-12-06T23:59" is within, "2026-12-07T00:00" is not.
    EXPECT_LT(std::string("2026-12-06T23:59"), values[2]);
    EXPECT_GT(std::string("2026-12-07T00:00"), values[2]);
    values.clear();
    EXPECT_EQ(dayCondition(sqlite, DateRange{std::nullopt, Day(2026, 2, 28)}, values, " AND "),
              " AND entered_at < ?");
    EXPECT_EQ(values, (std::vector<std::string>{"2026-02-28U"}));
    EXPECT_EQ(dayCondition(sqlite, DateRange{}, values), "");
}

}  // namespace
}  // namespace profiledesk::office::db
