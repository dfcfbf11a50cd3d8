// The first client models of a process, constructed on many threads at the
// same moment, each connecting to treld: every one of them must be able to
// talk to the server at once.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/tests/live_treld.h"

namespace firstmodels {
namespace {

TEST(FirstModels, ManyThreadsConstructTheFirstModelsOfAProcessAtOnce)
{
    livetreld::live_treld server;
    ASSERT_EQ(server.start({"shared"}), "");
    // This test is alone in its process, which has made no model before.
    constexpr int threads = 8;
    std::mutex m;
    std::condition_variable start;
    bool go = false;
    std::vector<std::string> failures(threads);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&, i] {
            {
                std::unique_lock lock(m);
                start.wait(lock, [&] { return go; });
            }
            try {
                auto db = server.login("shared");
                // A request and its reply through the serializers the first
                // model makes.
                if (!db->is_connected() || db->database_name().text() != "shared")
                    failures[std::size_t(i)] = "not connected";
                db->refresh_object_status();
            } catch (const std::exception& e) {
                failures[std::size_t(i)] = e.what();
            }
        });
    {
        std::lock_guard lock(m);
        go = true;
    }
    start.notify_all();
    for (std::thread& t : pool)
        t.join();
    EXPECT_EQ(failures, std::vector<std::string>(threads));
    server.stop();
}

} // namespace
} // namespace firstmodels
