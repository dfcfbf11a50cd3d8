// Several clients of one database committing and naming objects while
// another reads them, also under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "error/server_exceptions.h"
#include "database/ObjectDB_config.h"
#include "database/tests/object_db_test_support.h"

namespace trel {
namespace {

using odbtest::client;
using odbtest::item;
using odbtest::user_db;

object_name name_of(int writer, int n) { return object_name("w" + std::to_string(writer) + "-" + std::to_string(n)); }

TEST(ObjectDBThreads, WritersCommitAndNameWhileAReaderReads)
{
    constexpr int writers = 3;
    constexpr int per_writer = 15;
    user_db shop;
    ObjectDB& db = shop.open();

    std::atomic<int> writers_done{0};
    std::atomic<int> reads{0};
    std::vector<std::string> failures(writers + 1);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            try {
                client c(db);
                for (int n = 0; n < per_writer; ++n) {
                    const obj_id id = c.store(w * 1000 + n, name_of(w, n).text());
                    c.name(name_of(w, n), id);
                }
            } catch (const std::exception& e) {
                failures[w] = e.what();
            }
            writers_done.fetch_add(1);
        });
    }
    threads.emplace_back([&] {
        try {
            client c(db);
            // Whatever name is there already leads to its own object.
            while (writers_done.load() < writers) {
                for (int w = 0; w < writers; ++w) {
                    for (int n = 0; n < per_writer; ++n) {
                        try {
                            item* found = c.fetch(name_of(w, n));
                            if (!found || found->value != w * 1000 + n)
                                failures[writers] = "wrong object under " + name_of(w, n).text();
                            reads.fetch_add(1);
                        } catch (const exception_named_object_does_not_exist&) {
                        }
                    }
                }
            }
        } catch (const std::exception& e) {
            failures[writers] = e.what();
        }
    });
    for (std::thread& t : threads)
        t.join();
    for (const std::string& f : failures)
        EXPECT_EQ(f, "");

    // Nothing lost, also after a reopen.
    shop.close();
    ObjectDB& again = shop.open();
    client c(again);
    for (int w = 0; w < writers; ++w)
        for (int n = 0; n < per_writer; ++n) {
            item* found = c.fetch(name_of(w, n));
            ASSERT_NE(found, nullptr) << name_of(w, n).text();
            EXPECT_EQ(found->value, w * 1000 + n);
            EXPECT_EQ(found->text, name_of(w, n).text());
        }
    EXPECT_EQ(again.ex_index()->name_mapping().size(), std::size_t(writers * per_writer));
}

} // namespace
} // namespace trel
