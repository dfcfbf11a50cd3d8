// The client library keeps its word when the connection is cut, the server
// restarts or stops, a session expires, and others erase: a call does what
// it says or raises an exception that says in words what happened, never a
// silent short answer. Each test runs against a server of its own in this
// process, in front of which a proxy can cut the connections.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "client/client_errors.h"
#include "client/tests/cutting_proxy.h"
#include "client/tests/faults/entries.h"
#include "client/tests/faults/fault_server.h"
#include "error/server_exceptions.h"
#include "index/TypeIndex.h"
#include "rfx/runtime/internalized_instance.h"

namespace faulttest {
namespace kept_word_test {

using trel::obj_id;
using trel::obj_ref;

template <class T>
obj_ref vector_ref(std::vector<T>& v)
{
    return obj_ref(&trel::cls_reg::get_cls_base<std::vector<T>>(), &v);
}

// The keys of a page of objects.
std::vector<std::int32_t> keys_of(const std::vector<entry*>& page)
{
    std::vector<std::int32_t> keys;
    for (const entry* e : page)
        keys.push_back(e ? e->key : -1);
    return keys;
}

std::vector<std::int32_t> first_keys(std::int32_t n)
{
    std::vector<std::int32_t> keys(std::size_t(n), 0);
    std::iota(keys.begin(), keys.end(), 0);
    return keys;
}

// A selection paged with fetch while the library says more is left: the
// keys of every page.
std::vector<std::int32_t> page_to_the_end(trel::odb& db, std::int32_t bound, std::uint32_t page)
{
    std::vector<entry*> first;
    db.query(vector_ref(first), keys_below(bound), trel::fetch_options(page));
    std::vector<std::int32_t> keys = keys_of(first);
    while (db.last_query_has_more()) {
        std::vector<entry*> next;
        db.fetch(vector_ref(next), trel::fetch_options(page));
        const std::vector<std::int32_t> more = keys_of(next);
        keys.insert(keys.end(), more.begin(), more.end());
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(KeptWord, AHalfFetchedSelectionSaysItEndedWhenItsConnectionWent)
{
    fault_server server;
    clienttest::cutting_proxy proxy(int(server.port()));
    commit_entries(*server.root(), first_keys(107));
    struct way {
        const char* name;
        std::function<void(trel::odb&)> take;
    };
    const way ways[] = {
        {"a cut connection", [&](trel::odb&) { proxy.cut(); }},
        {"a restarted server", [&](trel::odb&) { server.restart(); }},
        {"reopen()", [](trel::odb& db) { db.reopen(); }},
        {"reconnect()", [](trel::odb& db) { db.reconnect(); }},
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        client db = tester(proxy.port());
        std::vector<entry*> page;
        ASSERT_EQ(db->query(vector_ref(page), keys_below(100), trel::fetch_options(10)), 10u);
        ASSERT_EQ(db->fetch(vector_ref(page), trel::fetch_options(10)), 10u);
        ASSERT_EQ(db->last_query_unfetched(), 80u);

        w.take(*db);
        try {
            std::vector<entry*> rest;
            const std::uint64_t n = db->fetch(vector_ref(rest), trel::fetch_options(10));
            ADD_FAILURE() << "the fetch answered " << n << " results and has_more " << db->last_query_has_more()
                          << " for a selection whose connection went";
        } catch (const trel::exception_selection_ended& e) {
            EXPECT_NE(std::string(e.what()).find("80 results not fetched"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(db->last_query_has_more());

        // Selected again, the whole selection comes.
        db->reopen();
        EXPECT_EQ(page_to_the_end(*db, 100, 10), first_keys(100));
    }
}

// The erase of every key in the ranges, as one query.
std::string erase_keys(const std::vector<std::pair<std::int32_t, std::int32_t>>& ranges)
{
    std::string list;
    for (const auto& [from, to] : ranges)
        for (std::int32_t k = from; k < to; ++k)
            list += (list.empty() ? "" : ", ") + std::to_string(k);
    return "erase<" + entry_class + ">(in_seq(key, {" + list + "}))";
}

TEST(KeptWord, PagesReachEveryObjectLeftWhileAnotherClientErases)
{
    constexpr std::int32_t total = 3000;
    constexpr std::uint32_t page_size = 100;
    // Scattered, and a run of whole pages; the first 500 are fetched before.
    const std::vector<std::pair<std::int32_t, std::int32_t>> erased{{550, 560}, {1000, 2000}, {2500, 2540}};
    const auto is_erased = [&](std::int32_t key) {
        return std::any_of(erased.begin(), erased.end(), [&](const auto& r) { return key >= r.first && key < r.second; });
    };

    // One page in a form: the keys of its objects, by their ids.
    using page_in = std::function<std::vector<std::int32_t>(trel::odb&, bool first, const std::map<obj_id, std::int32_t>&)>;
    const auto run = [&](trel::odb& db, bool first, const obj_ref& target) {
        if (first)
            db.query(target, keys_below(total), trel::fetch_options(page_size));
        else
            db.fetch(target, trel::fetch_options(page_size));
    };
    struct form {
        const char* name;
        page_in page;
        // Ids are not read: the erased ones come too.
        bool reads_objects;
    };
    const form forms[] = {
        {"objects",
         [&](trel::odb& db, bool first, const std::map<obj_id, std::int32_t>&) {
             std::vector<entry*> page;
             run(db, first, vector_ref(page));
             return keys_of(page);
         },
         true},
        {"instances, as the shell reads them",
         [&](trel::odb& db, bool first, const std::map<obj_id, std::int32_t>& key_of) {
             std::vector<trel::internalized_instance> page;
             run(db, first, vector_ref(page));
             std::vector<std::int32_t> keys;
             for (const trel::internalized_instance& i : page)
                 keys.push_back(key_of.at(i.id()));
             return keys;
         },
         true},
        {"ids",
         [&](trel::odb& db, bool first, const std::map<obj_id, std::int32_t>& key_of) {
             std::vector<obj_id> page;
             run(db, first, vector_ref(page));
             std::vector<std::int32_t> keys;
             for (const obj_id& id : page)
                 keys.push_back(key_of.at(id));
             return keys;
         },
         false},
    };
    for (const form& f : forms) {
        SCOPED_TRACE(f.name);
        fault_server server;
        client admin = server.root();
        const std::vector<obj_id> ids = commit_entries(*admin, first_keys(total));
        std::map<obj_id, std::int32_t> key_of;
        for (std::size_t i = 0; i < ids.size(); ++i)
            key_of[ids[i]] = std::int32_t(i);
        client db = tester(server.port());

        std::vector<std::int32_t> delivered = f.page(*db, true, key_of);
        for (int i = 0; i < 4; ++i) {
            const std::vector<std::int32_t> more = f.page(*db, false, key_of);
            delivered.insert(delivered.end(), more.begin(), more.end());
        }
        ASSERT_EQ(delivered.size(), 5 * page_size);
        const std::set<std::int32_t> before(delivered.begin(), delivered.end());
        EXPECT_EQ(admin->query(obj_ref(), erase_keys(erased), {}), 1050u);

        std::uint64_t passed_over = 0;
        while (db->last_query_has_more()) {
            const std::vector<std::int32_t> more = f.page(*db, false, key_of);
            ASSERT_TRUE(!more.empty() || !db->last_query_has_more()) << "an empty page before the last";
            delivered.insert(delivered.end(), more.begin(), more.end());
            passed_over += db->last_query_erased();
        }
        std::sort(delivered.begin(), delivered.end());
        EXPECT_TRUE(std::adjacent_find(delivered.begin(), delivered.end()) == delivered.end())
            << "an object came twice";
        // Every object still there, and those delivered before the erase.
        std::vector<std::int32_t> expected;
        for (std::int32_t k = 0; k < total; ++k)
            if (!f.reads_objects || !is_erased(k) || before.contains(k))
                expected.push_back(k);
        EXPECT_EQ(delivered, expected);
        EXPECT_EQ(passed_over, std::uint64_t(total) - expected.size());
    }
}

// Whatever failed before, reopen() leaves a client that works, as
// reconnect() does when the session is gone; a request before it says that
// the client is not connected, in words.
TEST(KeptWord, ReopenAfterAnyFailureLeavesAWorkingClient)
{
    fault_server server;
    clienttest::cutting_proxy proxy(int(server.port()));
    commit_entries(*server.root(), first_keys(5));
    const auto connected = [&] { return tester(proxy.port()); };
    struct failure {
        const char* name;
        // Makes the client and lets it fail; the server runs afterwards.
        std::function<client()> fail;
        // Said by the request after the failure, before reopen().
        const char* then_said;
    };
    const failure failures[] = {
        {"a request that found the server restarted",
         [&] {
             client db = connected();
             server.restart();
             EXPECT_THROW(db->count(entry_class), trel::exception_connection_lost);
             return db;
         },
         "Not connected"},
        {"a request whose session expired",
         [&] {
             client db = connected();
             proxy.cut();
             server.advance(std::chrono::seconds(901));
             EXPECT_THROW(db->count(entry_class), trel::exception_connection_lost);
             return db;
         },
         "Not connected"},
        {"a first connect that failed",
         [&] {
             client db(new trel::odb());
             server.stop();
             EXPECT_ANY_THROW(db->connect("127.0.0.1", proxy.port(), trel::database_name(fault_server::database),
                                          trel::user_id(fault_server::tester),
                                          trel::password(fault_server::tester_password)));
             server.start();
             return db;
         },
         "Not connected"},
        {"a reconnect that failed",
         [&] {
             client db = connected();
             server.stop();
             EXPECT_ANY_THROW(db->reconnect());
             server.start();
             return db;
         },
         "Not connected"},
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(f.name);
        client db = f.fail();
        try {
            db->count(entry_class);
            ADD_FAILURE() << "a request after the failure was answered";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind(f.then_said, 0), 0u) << e.what();
        }
        db->reopen();
        EXPECT_EQ(db->count(entry_class), 5u);
        EXPECT_TRUE(db->is_connected());
    }
}

// An interrupt concerns the request it finds running: one sent while the
// client was idle ends nothing later, however the next request reaches the
// server.
TEST(KeptWord, AnInterruptSentWhileIdleEndsNoLaterRequest)
{
    fault_server server;
    clienttest::cutting_proxy proxy(int(server.port()));
    commit_entries(*server.root(), first_keys(5));
    struct way {
        const char* name;
        std::function<void(trel::odb&)> then;
    };
    const way ways[] = {
        {"on the same connection", [](trel::odb&) {}},
        {"after reopen()", [](trel::odb& db) { db.reopen(); }},
        {"after a cut connection", [&](trel::odb&) { proxy.cut(); }},
        {"after reconnect()", [](trel::odb& db) { db.reconnect(); }},
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        client db = tester(proxy.port());
        ASSERT_EQ(db->count(entry_class), 5u);
        db->cancel_operation();
        w.then(*db);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(db->count(entry_class), 5u);
    }
}

// After the client changed its password, what logs in as it again (an
// interrupt's second connection, a reopened or cut connection, a new
// connection) proves the new one, before and after a restart of the
// server; the old one is refused.
TEST(KeptWord, APasswordChangeIsWhatLaterLoginsProve)
{
    fault_server server;
    clienttest::cutting_proxy proxy(int(server.port()));
    commit_entries(*server.root(), first_keys(5));
    struct later {
        const char* name;
        std::function<void(trel::odb&)> run;
    };
    const later laters[] = {
        {"an interrupt", [](trel::odb& db) { db.cancel_operation(); }},
        {"reopen()", [](trel::odb& db) { db.reopen(); }},
        {"a request after a cut", [&](trel::odb&) { proxy.cut(); }},
    };
    std::string current = fault_server::tester_password;
    for (const bool restarted : {false, true}) {
        if (restarted)
            server.restart();
        for (const later& l : laters) {
            SCOPED_TRACE(std::string(l.name) + (restarted ? ", after a restart" : ""));
            client db = tester(proxy.port(), current);
            const std::string old = current;
            current += "+";
            db->change_user_pwd(trel::password(old), trel::password(current));
            EXPECT_NO_THROW(l.run(*db));
            EXPECT_EQ(db->count(entry_class), 5u);
            EXPECT_EQ(tester(server.port(), current)->count(entry_class), 5u);
            EXPECT_ANY_THROW(tester(server.port(), old));
        }
    }
}

// A peer that takes the connection and never answers: connect gives up
// after its time, says so, and the client says it is not connected.
TEST(KeptWord, AConnectToAPeerThatNeverAnswersGivesUpInTime)
{
    EXPECT_EQ(trel::odb().connect_timeout(), std::chrono::seconds(10));
    // A listening socket nobody accepts from: the kernel completes the
    // connect, and no byte ever comes back.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &size), 0);
    const int port = ntohs(a.sin_port);

    trel::odb db;
    const auto limit = std::chrono::milliseconds(1500);
    db.connect_timeout(limit);
    const auto start = std::chrono::steady_clock::now();
    try {
        db.connect("127.0.0.1", port, trel::database_name(fault_server::database), trel::user_id("root"),
                   trel::password("toor"));
        ADD_FAILURE() << "connected to a peer that never answered";
    } catch (const trel::exception_connect_timed_out& e) {
        EXPECT_NE(std::string(e.what()).find("did not answer within 1500 ms"), std::string::npos) << e.what();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, limit * 9 / 10);
    // Generous: a loaded machine may be slow to wake the caller.
    EXPECT_LT(took, limit * 20);
    EXPECT_THROW(db.count(entry_class), trel::exception_not_connected);
    ::close(silent);
}

// An orderly stop of the server under a request reaches the program as the
// lost connection it is, in words, not as an interrupt it never sent.
TEST(KeptWord, AServerStoppedUnderARequestIsALostConnection)
{
    fault_server server;
    commit_entries(*server.root(), first_keys(5));
    client db = tester(server.port());
    ASSERT_EQ(db->count(entry_class), 5u);
    // Readers of the class wait, as while a restart catches its indices up.
    trel::TypeIndex* index = server.open_database()->type_index(trel::cls_id(entry_class));
    ASSERT_NE(index, nullptr);
    index->hold_readers();
    auto counted = std::async(std::launch::async, [&] { return db->count(entry_class); });
    // Long enough for the request to arrive and wait; sooner or later, the
    // stop finds it or ends its connection.
    ASSERT_EQ(counted.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    server.stop();
    try {
        counted.get();
        ADD_FAILURE() << "the count was answered by a stopped server";
    } catch (const trel::exception_connection_lost& e) {
        EXPECT_NE(std::string(e.what()).find("stopped"), std::string::npos) << e.what();
    }
}

} // namespace kept_word_test
} // namespace faulttest
