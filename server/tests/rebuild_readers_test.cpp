// Queries and listings while indices are rebuilt on a real database server:
// every count and range query answers exactly, and a listing never shows an
// index that is still being made, whether one field index or all indices
// are rebuilt; an interrupted rebuild of all indices either keeps the old
// indices or completes, and says which.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutput.h"
#include "error/server_exceptions.h"
#include "catalogue/option.h"
#include "rfx/field_name.h"
#include "server/tests/select_requests_test_support.h"
#include "server/types/index_desc.h"

namespace rebuild_readers_test {

const trel::cls_id part_cls("selecttest::part");
const trel::field_name value_field("value");

// Enough parts that a rebuild takes a while on this machine's test build.
constexpr int parts = 60000;
// Parts whose value is above the bound of the range query.
constexpr int above = 9;

// The info lines while the object lives.
class info_lines : public trel::LogOutput {
public:
    info_lines() : _was(trel::Log::info.enabled())
    {
        trel::Log::info.enabled(true);
        trel::Log::info.add_output(this);
    }
    ~info_lines() override
    {
        trel::Log::info.remove_output(this);
        trel::Log::info.enabled(_was);
    }
    void output(const trel::LogEntry& e) override
    {
        std::lock_guard lock(_mutex);
        _lines.push_back(e.message());
    }
    bool has_prefix(const std::string& prefix) const
    {
        std::lock_guard lock(_mutex);
        for (const std::string& l : _lines)
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

private:
    const bool _was;
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
};

std::uint64_t count_above(trel::odb& db, int bound)
{
    trel::obj_ref none;
    return db.query(none, "count<selecttest::part>(gt(value, " + std::to_string(bound) + "))", trel::fetch_options());
}

// What a listing says of the part type index and its value index: whether
// each is listed good, with every part.
std::string listing(trel::odb& db)
{
    const trel::indices* list = db.indices("selecttest::part.*");
    if (!list)
        return "no listing";
    std::string out;
    for (const trel::type_index* t : *list) {
        if (t->type().text() != "selecttest::part")
            continue;
        out += "type " + t->status().message() + " " + std::to_string(t->object_count());
        for (auto f = t->mbr_begin(); f != t->mbr_end(); ++f)
            out += "; field " + (*f)->status().message() + " " + std::to_string((*f)->object_count());
    }
    return out;
}

const std::string whole = "type good " + std::to_string(parts) + "; field good " + std::to_string(parts);

class RebuildReaders : public selecttest::shop_server {
protected:
    void SetUp() override
    {
        selecttest::shop_server::SetUp();
        auto db = login();
        commit_parts(*db, 0, parts, 10000);
        db->create_index(part_cls, value_field, trel::index_type::btree, trel::option_set());
        ASSERT_EQ(listing(*db), whole);
    }

    // Counts, a range query and the listing, again and again until the
    // rebuild is done; each must be exact. The number of rounds.
    int read_while(const std::atomic<bool>& done)
    {
        auto reader = login();
        int rounds = 0;
        while (!done.load()) {
            EXPECT_EQ(reader->count("selecttest::part"), std::uint64_t(parts));
            EXPECT_EQ(count_above(*reader, parts - 1 - above), std::uint64_t(above));
            EXPECT_EQ(listing(*reader), whole);
            ++rounds;
        }
        return rounds;
    }
};

TEST_F(RebuildReaders, QueriesDuringEachKindOfRebuildAnswerExactly)
{
    const struct {
        const char* name;
        void (*rebuild)(trel::odb&);
        const char* started; // the first info line of the rebuild
    } kinds[] = {
        {"all indices", [](trel::odb& db) { db.rebuild_all_indices(); }, "Rebuilding indices"},
        {"one field index", [](trel::odb& db) { db.rebuild_index(part_cls, value_field); }, ""},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        info_lines log;
        std::atomic<bool> done{false};
        std::string failure;
        auto admin = login();
        std::thread rebuild([&] {
            try {
                kind.rebuild(*admin);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            done.store(true);
        });
        // Reading starts once the rebuild has begun on the server.
        if (*kind.started)
            looptest::wait_for([&] { return log.has_prefix(kind.started) || done.load(); });
        read_while(done);
        rebuild.join();
        EXPECT_EQ(failure, "");
        auto after = login();
        EXPECT_EQ(after->count("selecttest::part"), std::uint64_t(parts));
        EXPECT_EQ(count_above(*after, parts - 1 - above), std::uint64_t(above));
        EXPECT_EQ(listing(*after), whole);
    }
}

// An interrupt sent while all indices are rebuilt: the request either fails
// as cancelled with the old indices kept (none was put in place), or
// completes with the new ones; the indices answer exactly either way.
TEST_F(RebuildReaders, AnInterruptedRebuildKeepsTheOldIndicesOrCompletes)
{
    info_lines log;
    std::atomic<bool> done{false};
    std::string outcome;
    auto admin = login();
    std::thread rebuild([&] {
        try {
            admin->rebuild_all_indices();
            outcome = "completed";
        } catch (const trel::exception_operation_cancelled&) {
            outcome = "cancelled";
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        done.store(true);
    });
    looptest::wait_for([&] { return log.has_prefix("Rebuilding indices") || done.load(); });
    admin->cancel_operation();
    rebuild.join();
    const bool replaced = log.has_prefix("Type index selecttest::part rebuilt");
    if (outcome == "cancelled") {
        EXPECT_FALSE(replaced);
    } else {
        EXPECT_EQ(outcome, "completed");
        EXPECT_TRUE(replaced);
    }
    auto after = login();
    EXPECT_EQ(after->count("selecttest::part"), std::uint64_t(parts));
    EXPECT_EQ(count_above(*after, parts - 1 - above), std::uint64_t(above));
    EXPECT_EQ(listing(*after), whole);
}

} // namespace rebuild_readers_test
