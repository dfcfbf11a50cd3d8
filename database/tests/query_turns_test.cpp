// Long query evaluation and other sessions: an interrupt of the client or
// the server's stop ends a query at once with the cancelled failure; a walk
// over a field index lets its type index's lock go now and then, so that a
// commit waiting for it gets in; and a walk whose index changed meanwhile
// starts again, so that results stay exact while objects move.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "database/QueryLookup.h"
#include "database/tests/query_test_support.h"
#include "error/server_exceptions.h"
#include "index/FieldIndex.h"

namespace query_turns_test {

using namespace qetest;
using namespace std::chrono_literals;
using trel::testkit::session_in;

constexpr std::uint64_t persons = 5000;

Person person(int age)
{
    Person p;
    p.age = age;
    p.name = "p" + std::to_string(age);
    return p;
}

// persons Persons with ages 0 to persons - 1, field indices on age and name.
class QueryTurns : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::map<std::uint64_t, Person> all;
        for (std::uint64_t id = 1; id <= persons; ++id)
            all[id] = person(int(id - 1));
        db.store_all(all);
        // The first queries make the field indices.
        ASSERT_EQ(db.run("count<qetest::Person>(lt(age, 100))").count, 100u);
        ASSERT_EQ(db.run("count<qetest::Person>(match(name, 'p1.'))").count, 10u);
    }
    void TearDown() override { trel::lookup_turns::hold_time = saved_hold; }

    const std::chrono::microseconds saved_hold = trel::lookup_turns::hold_time;
    query_db db;
};

TEST_F(QueryTurns, AnInterruptOrTheStopEndsAQueryWithTheCancelledFailure)
{
    const char* queries[] = {
        "select<qetest::Person>()",
        "count<qetest::Person>()",
        "select<qetest::Person>(neq(age, 3))",
        "count<qetest::Person>(match(name, 'p.*'))",
        "select<qetest::Person>(set_union(lt(age, 10), gt(age, 20)))",
        "select<qetest::Person>(not_in(owner, select<qetest::Owner>()))",
    };
    for (const bool by_stop : {false, true}) {
        for (const char* q : queries) {
            SCOPED_TRACE(std::string(by_stop ? "stop: " : "interrupt: ") + q);
            std::atomic<bool> stop{false};
            db.session.stop_flag(&stop);
            if (by_stop)
                stop.store(true);
            else
                db.session.cancel_current_operation();
            EXPECT_THROW(db.run(q), trel::exception_operation_cancelled);
            // The next request of the session starts afresh.
            stop.store(false);
            db.session.clear_cancel_flag();
            EXPECT_NO_THROW(db.run(q));
            db.session.stop_flag(nullptr);
        }
    }
}

// A walk asks for the interrupt at every entry; the check itself runs every
// few thousand entries.
TEST_F(QueryTurns, AWalkNoticesAnInterruptWithinAFewThousandEntries)
{
    trel::TypeIndex& t = *db.person;
    trel::lookup_turns turns(t, *t.host(), db.session, true);
    for (std::uint32_t i = 0; i < 3 * trel::lookup_turns::check_every; ++i)
        turns.point();
    db.session.cancel_current_operation();
    std::uint32_t walked = 0;
    try {
        for (; walked <= trel::lookup_turns::check_every; ++walked)
            turns.point();
        ADD_FAILURE() << "not noticed";
    } catch (const trel::exception_operation_cancelled&) {
    }
    EXPECT_LE(walked, trel::lookup_turns::check_every);
    db.session.clear_cancel_flag();
}

// A commit of another session waits for the type index's lock; the walk
// that holds it lets it go once it held it long enough, the commit gets in,
// and the walk, finding its index changed, gives up its positions.
TEST_F(QueryTurns, AWalkLetsAWaitingCommitInAndNoticesTheChange)
{
    trel::lookup_turns::hold_time = 0us;
    trel::TypeIndex& t = *db.person;
    session_in writer(db.f.cache);
    bool changed = false;
    for (int attempt = 0; attempt < 20 && !changed; ++attempt) {
        trel::lookup_turns turns(t, *t.host(), db.session, true);
        std::atomic<bool> committed{false};
        std::thread commit([&] {
            const std::uint64_t id = persons + 1 + std::uint64_t(attempt);
            ixtest::commit(*db.f.cache, writer.s, {{id, ixtest::record_of(person(-1), id, 0)}});
            committed.store(true);
        });
        // The commit's upkeep waits for the lock the walk holds.
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(committed.load());
        try {
            for (std::uint32_t i = 0; i < trel::lookup_turns::check_every; ++i)
                turns.point();
        } catch (const trel::lookup_changed&) {
            changed = true;
        }
        EXPECT_EQ(turns.turns_given(), 1u);
        turns.release();
        commit.join();
        EXPECT_TRUE(committed.load());
    }
    EXPECT_TRUE(changed) << "the waiting commit never got the lock during a turn";
}

// One object's age and name jump between the two ends of the field indices
// while queries walk them in short steps: a walk that went on over a
// changed index could pass it by, a walk started again never does.
TEST_F(QueryTurns, ResultsStayExactWhileAnObjectJumpsAcrossTheWalk)
{
    trel::lookup_turns::hold_time = 0us;
    std::atomic<bool> done{false};
    std::thread mover([&] {
        session_in s(db.f.cache);
        const std::uint64_t id = persons / 2;
        for (int version = 1; !done.load(); ++version) {
            const int age = version % 2 ? 0 : int(persons) - 1;
            Person p = person(age);
            ixtest::commit(*db.f.cache, s.s, {{id, ixtest::record_of(p, id, version)}});
            std::this_thread::sleep_for(50us);
        }
    });
    const auto until = std::chrono::steady_clock::now() + 1s;
    int queries = 0;
    while (std::chrono::steady_clock::now() < until || queries < 20) {
        // Every object, the mover included, has an age below persons and a
        // name that starts with "p".
        EXPECT_EQ(db.run("count<qetest::Person>(lt(age, 5000))").count, persons);
        EXPECT_EQ(db.run("count<qetest::Person>(match(name, 'p[0-9]+'))").count, persons);
        EXPECT_EQ(db.run("count<qetest::Person>(neq(age, -1))").count, persons);
        ++queries;
    }
    done.store(true);
    mover.join();
}

} // namespace query_turns_test
