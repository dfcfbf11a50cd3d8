// The seeding program against a live server: what it stores, a second run
// into the same database, more points than one commit takes, and its
// refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/fetch_options.h"
#include "client/odb.h"
#include "rfx/objects/obj_ref.h"
#include "shell/tests/live_server.h"
#include "shell/tests/seed/seed.h"
#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace shell_server_test {
namespace {

// Runs a count query and returns what query() reports as the number. The default obj_ref names no
// object, since only the number is wanted.
std::uint64_t counted(trel::odb& db, const std::string& query)
{
    return db.query(trel::obj_ref(), query, trel::fetch_options());
}

// The server is shared between tests, so the database name must stay unique to this one: persons
// already in it would make the first run store nothing.
TEST(Seed, StoresTheClassesAndObjectsAndASecondRunStoresNothing)
{
    const seed_result first = seed_database(shared_server(), "seed_once");
    ASSERT_EQ(first.status, 0) << first.output;
    auto db = shared_server().root_client("seed_once");
    EXPECT_EQ(db->count("Point"), 25u);
    EXPECT_EQ(db->count("app::Employee"), 2u);
    // Point i has x equal to i, so 25 points run from 0 to 24 and five of them, 20 to 24, exceed
    // 19.
    EXPECT_EQ(counted(*db, "count<Point>(gt(x, 19))"), 5u);
    // The text with every character the printers escape, stored unchanged.
    const std::string odd = "Quote \" backslash \\ slash / less < greater > amp & apostrophe '\nsecond line";
    EXPECT_EQ(counted(*db, "count<app::Person>(eq(name, \"" + trel::odb::escape_string(odd) + "\"))"), 1u);
    EXPECT_EQ(counted(*db, "count<app::Employee>(eq(company, \"Acme\"))"), 1u);
    // Kept for the comparison after the refused run; the lower bound holds whether or not the
    // count takes in the two derived employees.
    const std::uint64_t persons = db->count("app::Person");
    EXPECT_GE(persons, 4u);

    // The same request again: nothing stored, success.
    const seed_result again = seed_database(shared_server(), "seed_once");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("seeded already"), std::string::npos) << again.output;
    // Another count: refused, nothing stored.
    const seed_result other = seed_database(shared_server(), "seed_once", 30);
    EXPECT_EQ(other.status, 1) << other.output;
    EXPECT_NE(other.output.find("ERROR"), std::string::npos) << other.output;
    EXPECT_EQ(db->count("Point"), 25u);
    EXPECT_EQ(db->count("app::Person"), persons);
}

TEST(Seed, CommitsMorePointsThanOneBatchHolds)
{
    // The first commit takes 10000 objects: 4 persons, 2 employees and points 0 to 9993. The
    // remaining 56 points need a second one.
    const seed_result seeded = seed_database(shared_server(), "seed_many", 10050);
    ASSERT_EQ(seeded.status, 0) << seeded.output;
    auto db = shared_server().root_client("seed_many");
    EXPECT_EQ(db->count("Point"), 10050u);
    // Only x = 10049 matches, the very last point, so this shows the second commit arrived.
    EXPECT_EQ(counted(*db, "count<Point>(gt(x, 10048))"), 1u);
    EXPECT_EQ(db->count("app::Employee"), 2u);
}

TEST(Seed, RefusesWhatItCannotUse)
{
    const trel::testkit::temp_dir dir;
    const std::string port = std::to_string(shared_server().port());
    struct refusal {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    // The status 2 cases fail before the password file is opened, so "pw" need not exist. "80a"
    // fails because parsing stops after two of its three characters, "-3" because a leading minus
    // is rejected.
    const refusal cases[] = {
        {"too few arguments", {"127.0.0.1", port, "root"}, 2},
        {"a port that is no number", {"127.0.0.1", "80a", "root", dir / "pw", "x"}, 2},
        {"a negative count", {"127.0.0.1", port, "root", dir / "pw", "x", "-3"}, 2},
        {"no password file", {"127.0.0.1", port, "root", dir / "missing", "seed_never"}, 1},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{TREL_SEED};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const treld_test::finished run = treld_test::run(args, dir.path(), dir.path());
        EXPECT_EQ(run.status, c.status) << run.output;
    }

    // A wrong password: a clean failure, and no database made.
    {
        // The temporary stream closes at the end of this statement, so the line is on disk before
        // the program starts.
        std::ofstream(dir / "wrong") << "not the password\n";
    }
    const treld_test::finished wrong = treld_test::run(
        {TREL_SEED, "127.0.0.1", port, "root", dir / "wrong", "seed_never"}, dir.path(), dir.path());
    EXPECT_EQ(wrong.status, 1) << wrong.output;
    EXPECT_NE(wrong.output.find("ERROR"), std::string::npos) << wrong.output;
    // Also covers the missing password file case above, which names the same database.
    EXPECT_ANY_THROW(shared_server().root_client("seed_never"));
}

} // namespace
} // namespace shell_server_test
