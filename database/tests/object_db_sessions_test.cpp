// A database's session set and client indices.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "database/ObjectDB.h"
#include "server/types/DBSession.h"

namespace trel {
namespace object_db_sessions_test {

// One step of a case: take an index, or release the given one.
struct step {
    bool take;
    unsigned long ix;
};
constexpr step take{true, 0};
constexpr step release(unsigned long ix) { return {false, ix}; }

TEST(ObjectDB, ClientIndicesAreHandedOutSmallestReleasedFirst)
{
    struct index_case {
        const char* name;
        std::vector<step> steps;
        // What the takes got, in order.
        std::vector<unsigned long> given;
        std::size_t in_use;
    };
    const index_case cases[] = {
        {"numbers from 0 up", {take, take, take}, {0, 1, 2}, 3},
        {"a released index first, then one above the largest",
         {take, take, take, release(1), take, take},
         {0, 1, 2, 1, 3},
         4},
        {"all released come back in ascending order",
         {take, take, take, release(2), release(0), release(1), take, take, take, take},
         {0, 1, 2, 0, 1, 2, 3},
         4},
        {"the largest released while smaller ones are in use",
         {take, take, take, release(2), take, take},
         {0, 1, 2, 2, 3},
         4},
        {"released twice, handed out once", {take, take, release(0), release(0), take, take}, {0, 1, 0, 2}, 3},
        {"an index never handed out is ignored", {take, release(7), take, take}, {0, 1, 2}, 3},
        {"the none index is ignored", {take, release(~0ul), take}, {0, 1}, 2},
        {"release when none is in use", {release(3), take}, {0}, 1},
    };
    for (const index_case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectDB db;
        std::vector<unsigned long> given;
        for (const step& st : c.steps) {
            if (st.take)
                given.push_back(db.alloc_clientix());
            else
                db.free_clientix(ClientIx(st.ix));
        }
        EXPECT_EQ(given, c.given);
        EXPECT_EQ(db.clients(), c.in_use);
    }
}

TEST(ObjectDB, AllocClientGivesTheRecordAnIndex)
{
    ObjectDB db;
    DBClient a, b;
    db.alloc_client(ref<DBClient>(&a));
    db.alloc_client(ref<DBClient>(&b));
    EXPECT_TRUE(a.clientix() == ClientIx(0));
    EXPECT_TRUE(b.clientix() == ClientIx(1));
    // A reference to no record takes no index.
    db.alloc_client(ref<DBClient>());
    EXPECT_EQ(db.clients(), 2u);
}

TEST(ObjectDB, SessionsAreRegisteredOnceAndFreedWithTheirClientIndex)
{
    ObjectDB db;
    DBSession plain;
    db.alloc_session(plain);
    db.alloc_session(plain);
    EXPECT_TRUE(db.has_session(plain));
    const ClientIx kept = db.alloc_clientix();
    // A session without a client record only leaves the set.
    db.free_session(plain);
    EXPECT_FALSE(db.has_session(plain));
    EXPECT_EQ(db.clients(), 1u);
    db.free_clientix(kept);

    // Freed a second time (its destructor disconnects again): nothing more.
    db.free_session(plain);
    EXPECT_FALSE(db.has_session(plain));
    EXPECT_EQ(db.clients(), 0u);
}

} // namespace object_db_sessions_test
} // namespace trel
