// Generated schedules of library calls and faults. From a printed seed, a
// client pages through selections, counts, reads, commits with and without
// marking its objects, interrupts, reopens, reconnects and changes its
// password, while its connection is cut, the server restarts, its session
// expires and another client erases and changes objects. Each call is held
// to what the README promises: it answers what a fresh connection would
// answer, or raises an exception that says in words what happened; never a
// silent short or empty answer. The model below is written from the README
// alone; a fresh connection of root reads the truth after every step.
//
// TREL_FAULT_SEEDS=N runs N seeds (the suite runs a few), starting at
// TREL_FAULT_FIRST_SEED; TREL_FAULT_STEPS sets the steps of each.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client_errors.h"
#include "client/tests/cutting_proxy.h"
#include "client/tests/faults/entries.h"
#include "client/tests/faults/fault_server.h"
#include "error/server_exceptions.h"

namespace faulttest {
namespace fault_schedule_test {

using trel::obj_id;
using trel::obj_ref;

template <class T>
obj_ref vector_ref(std::vector<T>& v)
{
    return obj_ref(&trel::cls_reg::get_cls_base<std::vector<T>>(), &v);
}

std::uint64_t number_from(const char* name, std::uint64_t otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
}

// What the README says a call may raise, by the situation it meets.
enum class excuse {
    // The server no longer knows the session (a restart, an expiry): the
    // request raises exception_connection_lost, and later ones say that the
    // client is not connected until reconnect() or reopen().
    session_gone,
    // A fetch after the connection that held the selection went.
    selection_gone,
    // A commit of an object another client changed since this one read it.
    conflict,
    // A read of an object another client erased.
    erased,
    // An interrupt for a session the server no longer knows: any refusal
    // in words.
    refused_when_session_gone,
};

class schedule {
public:
    explicit schedule(std::uint64_t seed) : _proxy(int(_server.port())), _rng(seed)
    {
        _other = _server.root();
        _checker = _server.root();
        _other->define(entry::kmv_class);
        std::vector<std::int32_t> keys;
        for (int i = 0; i < 40; ++i)
            keys.push_back(random(100));
        const std::vector<obj_id> ids = commit_entries(*_other, keys);
        for (std::size_t i = 0; i < ids.size(); ++i)
            _truth[ids[i]] = {keys[i], 0, 1};
        _db = tester(_proxy.port(), _password);
    }
    ~schedule()
    {
        // The objects go with their clients; the proxy before the server.
        _db.reset();
    }

    // How often each call and fault ran, and how often a call raised, over
    // every schedule of the process.
    static std::map<std::string, int>& tally()
    {
        static std::map<std::string, int> counts;
        return counts;
    }

    // Runs the steps; false once a call broke its word (the failure says
    // which and how the schedule got there).
    bool run(int steps)
    {
        for (int i = 0; i < steps && !_failed; ++i) {
            step();
            if (!_failed)
                check_truth();
            if (!_failed)
                check_paging_kept();
        }
        return !_failed;
    }

private:
    struct stored {
        std::int32_t key;
        std::int32_t value;
        // How often it was stored: tells whether another client changed it
        // since this one read it.
        std::uint64_t version;
    };
    // The selection the client pages through.
    struct selection {
        bool open = false;
        bool ids = false;
        std::set<obj_id> matched;
        std::set<obj_id> delivered;
        // Matched objects erased since the selection.
        std::set<obj_id> erased;
        std::uint64_t passed_over = 0;
        // The connection that held it went (a cut, a restart, an expiry,
        // reopen() or reconnect()).
        bool connection_went = false;
    };

    int random(int n) { return int(_rng() % std::uint64_t(n)); }

    void note(const std::string& line)
    {
        _log.push_back(line);
        if (_log.size() > 40)
            _log.pop_front();
    }
    void fail(const std::string& why)
    {
        if (_failed)
            return;
        _failed = true;
        std::ostringstream o;
        o << why << "\nthe last steps:\n";
        for (const std::string& line : _log)
            o << "  " << line << "\n";
        ADD_FAILURE() << o.str();
    }

    // Whether the exception is excused by one of the situations that hold
    // now; fails otherwise. Every exception must say what happened.
    bool excused(const std::string& call, const std::exception& e, std::initializer_list<excuse> excuses)
    {
        const std::string what = e.what();
        note("  raised: " + what);
        ++tally()["(raised, and explained)"];
        if (what.empty()) {
            fail(call + " raised an exception without a word of what happened");
            return false;
        }
        for (const excuse x : excuses) {
            switch (x) {
            case excuse::session_gone:
                if (_session_gone && (dynamic_cast<const trel::exception_connection_lost*>(&e) ||
                                      dynamic_cast<const trel::exception_not_connected*>(&e)))
                    return true;
                break;
            case excuse::selection_gone:
                if (_selection.connection_went && dynamic_cast<const trel::exception_selection_ended*>(&e))
                    return true;
                break;
            case excuse::conflict:
                if (dynamic_cast<const trel::exception_concurrent_update*>(&e))
                    return true;
                break;
            case excuse::erased:
                if (dynamic_cast<const trel::exception_unknown_objects*>(&e))
                    return true;
                break;
            case excuse::refused_when_session_gone:
                if (_session_gone && !dynamic_cast<const trel::exception_operation_cancelled*>(&e))
                    return true;
                break;
            }
        }
        fail(call + " raised what nothing that happened explains: " + what);
        return false;
    }

    // After the client was told its session is gone, the program calls
    // reconnect(), as the README says, or leaves it for later calls.
    void maybe_reconnect()
    {
        if (_session_gone && random(2) == 0)
            reconnect();
    }

    // A call of the harness's own clients, which reconnect when a restart
    // took their session.
    template <class F>
    auto harness(client& c, F&& f)
    {
        try {
            return f();
        } catch (const trel::exception_connection_lost&) {
        } catch (const trel::exception_not_connected&) {
        }
        c->reconnect();
        return f();
    }

    void check_truth()
    {
        std::vector<entry*> all;
        harness(_checker, [&] {
            _checker->free_all();
            all.clear();
            return _checker->query(vector_ref(all), "select<" + entry_class + ">()",
                                   trel::fetch_options(trel::fetch_options::all_results));
        });
        std::map<obj_id, std::pair<std::int32_t, std::int32_t>> read;
        for (entry* e : all)
            read[_checker->objectid(ref_of(e))] = {e->key, e->value};
        std::map<obj_id, std::pair<std::int32_t, std::int32_t>> expected;
        for (const auto& [id, s] : _truth)
            expected[id] = {s.key, s.value};
        if (read != expected) {
            std::ostringstream o;
            o << "a fresh connection reads another database than the calls said they made:";
            for (const auto& [id, kv] : expected)
                if (auto it = read.find(id); it == read.end() || it->second != kv)
                    o << "\n  " << static_cast<std::string>(id) << ": expected key " << kv.first << " value "
                      << kv.second << ", read "
                      << (it == read.end() ? std::string("nothing")
                                           : "key " + std::to_string(it->second.first) + " value " +
                                                 std::to_string(it->second.second));
            for (const auto& [id, kv] : read)
                if (!expected.contains(id))
                    o << "\n  " << static_cast<std::string>(id) << ": read, but erased";
            fail(o.str());
        }
    }

    // A selection with results left must not look ended.
    void check_paging_kept()
    {
        if (_selection.open && !_db->last_query_has_more())
            fail("the client says its selection has no more results, with " +
                 std::to_string(_selection.matched.size() - _selection.delivered.size() - _selection.passed_over) +
                 " of them not fetched");
    }

    void step()
    {
        struct choice {
            const char* name;
            int weight;
            void (schedule::*run)();
        };
        const bool more = _db->last_query_has_more();
        const choice choices[] = {
            {"select", 8, &schedule::select},       {"fetch", more ? 14 : 0, &schedule::fetch},
            {"count", 4, &schedule::count},         {"read", 6, &schedule::read},
            {"commit", 10, &schedule::commit},      {"create", 3, &schedule::create},
            {"interrupt", 3, &schedule::interrupt}, {"reopen", 3, &schedule::reopen},
            {"reconnect", 2, &schedule::reconnect}, {"password", 2, &schedule::password},
            {"cut", 5, &schedule::cut},             {"restart", 2, &schedule::restart},
            {"expire", 2, &schedule::expire},       {"erase", 4, &schedule::other_erases},
            {"change", 5, &schedule::other_changes},
        };
        int total = 0;
        for (const choice& c : choices)
            total += c.weight;
        int at = random(total);
        for (const choice& c : choices) {
            if (at < c.weight) {
                ++tally()[c.name];
                (this->*c.run)();
                return;
            }
            at -= c.weight;
        }
    }

    // The client's calls.

    void select()
    {
        const std::int32_t bound = random(110);
        const std::uint32_t page = std::uint32_t(2 + random(10));
        const bool ids = random(3) == 0;
        note("select keys below " + std::to_string(bound) + ", pages of " + std::to_string(page) +
             (ids ? ", as ids" : ", as objects"));
        selection next;
        next.ids = ids;
        for (const auto& [id, s] : _truth)
            if (s.key < bound)
                next.matched.insert(id);
        _selection = {};
        try {
            std::vector<entry*> objects;
            std::vector<obj_id> found;
            const std::uint64_t n = ids ? _db->query(vector_ref(found), keys_below(bound), trel::fetch_options(page))
                                        : _db->query(vector_ref(objects), keys_below(bound), trel::fetch_options(page));
            if (_session_gone)
                return fail("a select in a session the server no longer knows was answered");
            if (_db->last_query_count() != next.matched.size())
                return fail("the select counts " + std::to_string(_db->last_query_count()) + " results of " +
                            std::to_string(next.matched.size()));
            _selection = next;
            take_page(n, objects, found);
        } catch (const std::exception& e) {
            if (excused("select", e, {excuse::session_gone}))
                maybe_reconnect();
        }
    }

    void fetch()
    {
        const std::uint32_t page = std::uint32_t(2 + random(10));
        note("fetch a page of " + std::to_string(page));
        if (!_selection.open)
            return fail("the client says a selection has more results, but every one was fetched");
        try {
            std::vector<entry*> objects;
            std::vector<obj_id> found;
            const std::uint64_t n = _selection.ids ? _db->fetch(vector_ref(found), trel::fetch_options(page))
                                                   : _db->fetch(vector_ref(objects), trel::fetch_options(page));
            if (_session_gone)
                return fail("a fetch in a session the server no longer knows was answered");
            take_page(n, objects, found);
        } catch (const std::exception& e) {
            _selection.open = false;
            if (excused("fetch", e, {excuse::selection_gone, excuse::session_gone}))
                maybe_reconnect();
        }
    }

    // A page of the open selection, as the README says it comes: each
    // result once, of the selection, as the server holds it now; objects
    // erased since the selection are passed over and counted.
    void take_page(std::uint64_t n, const std::vector<entry*>& objects, const std::vector<obj_id>& found)
    {
        std::vector<obj_id> page;
        if (_selection.ids) {
            page = found;
        } else {
            for (entry* e : objects) {
                const obj_id id = _db->objectid(ref_of(e));
                page.push_back(id);
                const auto it = _truth.find(id);
                if (it == _truth.end())
                    return fail("a page holds an erased object");
                if (e->key != it->second.key || e->value != it->second.value)
                    return fail("a page holds an object as the server no longer has it: value " +
                                std::to_string(e->value) + " for " + std::to_string(it->second.value));
                _held[id] = e;
                _seen[id] = it->second.version;
            }
            _selection.passed_over += _db->last_query_erased();
        }
        if (n != page.size())
            return fail("a page says it holds " + std::to_string(n) + " results and holds " +
                        std::to_string(page.size()));
        for (const obj_id& id : page) {
            if (!_selection.matched.contains(id))
                return fail("a page holds an object the selection did not match");
            if (!_selection.delivered.insert(id).second)
                return fail("a page holds an object an earlier page held");
        }
        note("  " + std::to_string(n) + " results, " + std::to_string(_db->last_query_unfetched()) + " left");
        _selection.open = _db->last_query_has_more();
        if (_selection.open)
            return;
        // The end: every result still there was delivered.
        std::uint64_t missing = 0;
        for (const obj_id& id : _selection.matched)
            if (!_selection.delivered.contains(id)) {
                if (_selection.ids || !_selection.erased.contains(id))
                    return fail("paging ended without an object the selection matched, " +
                                std::to_string(_selection.matched.size() - _selection.delivered.size()) +
                                " results short");
                ++missing;
            }
        if (!_selection.ids && missing != _selection.passed_over)
            fail("paging passed over " + std::to_string(_selection.passed_over) + " erased objects, " +
                 std::to_string(missing) + " were");
    }

    void count()
    {
        const std::int32_t bound = random(110);
        note("count keys below " + std::to_string(bound));
        std::uint64_t expected = 0;
        for (const auto& [id, s] : _truth)
            expected += s.key < bound ? 1 : 0;
        // A count takes the place of the selection.
        _selection = {};
        try {
            const std::uint64_t n = _db->query(
                obj_ref(), "count<" + entry_class + ">(lt(key, " + std::to_string(bound) + "))", trel::fetch_options());
            if (_session_gone)
                return fail("a count in a session the server no longer knows was answered");
            if (n != expected)
                fail("the count is " + std::to_string(n) + " for " + std::to_string(expected));
        } catch (const std::exception& e) {
            if (excused("count", e, {excuse::session_gone}))
                maybe_reconnect();
        }
    }

    // An object by id: one the server holds, or now and then one another
    // client erased.
    void read()
    {
        std::vector<obj_id> ids;
        for (const auto& [id, s] : _truth)
            ids.push_back(id);
        for (const obj_id& id : _gone)
            if (random(4) == 0)
                ids.push_back(id);
        if (ids.empty())
            return;
        const obj_id id = ids[std::size_t(random(int(ids.size())))];
        const auto it = _truth.find(id);
        note("read " + static_cast<std::string>(id) + (it == _truth.end() ? " (erased)" : ""));
        try {
            obj_ref target;
            auto* e = static_cast<entry*>(_db->request(target, id).ptr());
            if (_session_gone)
                return fail("a read in a session the server no longer knows was answered");
            if (it == _truth.end())
                return fail("a read of an erased object was answered");
            if (!e || e->key != it->second.key || e->value != it->second.value)
                return fail("a read gives value " + std::to_string(e ? e->value : -1) + " for " +
                            std::to_string(it->second.value));
            _held[id] = e;
            _seen[id] = it->second.version;
        } catch (const std::exception& e) {
            const bool erased = it == _truth.end();
            if (erased ? excused("read", e, {excuse::session_gone, excuse::erased})
                       : excused("read", e, {excuse::session_gone}))
                maybe_reconnect();
        }
    }

    // Changes an object the client holds and commits it, marked updated
    // once, twice or not at all. A refused commit is retried from the
    // server's copy, a lost session after reconnect(), as the README says.
    void commit()
    {
        std::vector<obj_id> ids;
        for (const auto& [id, e] : _held)
            if (_truth.contains(id))
                ids.push_back(id);
        if (ids.empty())
            return;
        const obj_id id = ids[std::size_t(random(int(ids.size())))];
        entry* e = _held.at(id);
        const int marks = random(3);
        note("commit " + static_cast<std::string>(id) + " + 1, marked updated " + std::to_string(marks) + " times");
        bool another_came_first = _seen.at(id) != _truth.at(id).version;
        e->value += 1;
        for (int attempt = 0; attempt < 4; ++attempt) {
            try {
                for (int m = 0; m < marks; ++m)
                    _db->updated(ref_of(e));
                _db->commit(ref_of(e));
                if (_session_gone)
                    return fail("a commit in a session the server no longer knows was answered");
                if (another_came_first)
                    return fail("a commit over another client's change succeeded: that change is lost");
                stored& s = _truth.at(id);
                s.value = e->value;
                s.version += 1;
                _seen[id] = s.version;
                return;
            } catch (const trel::exception_concurrent_update& c) {
                if (!another_came_first)
                    return fail(std::string("a commit was refused although nobody else changed the object: ") +
                                c.what());
                if (!excused("commit", c, {excuse::conflict}))
                    return;
                // The README's retry: read the server's copy, change it again.
                try {
                    _db->update(ref_of(e));
                } catch (const std::exception& u) {
                    return fail(std::string("update() after a refused commit failed: ") + u.what());
                }
                const stored& s = _truth.at(id);
                if (e->value != s.value)
                    return fail("update() did not read the server's copy after a refused commit");
                _seen[id] = s.version;
                another_came_first = false;
                e->value += 1;
                note("  read again, + 1");
            } catch (const std::exception& x) {
                if (!excused("commit", x, {excuse::session_gone}))
                    return;
                reconnect();
            }
        }
        fail("a commit did not go through in four attempts");
    }

    void create()
    {
        auto* e = new entry(random(100), random(1000));
        note("create key " + std::to_string(e->key));
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                _db->commit(ref_of(e));
                if (_session_gone)
                    return fail("a commit in a session the server no longer knows was answered");
                const obj_id id = _db->objectid(ref_of(e));
                _truth[id] = {e->key, e->value, 1};
                _held[id] = e;
                _seen[id] = 1;
                return;
            } catch (const std::exception& x) {
                if (!excused("commit of a new object", x, {excuse::session_gone}))
                    return;
                reconnect();
            }
        }
        fail("a commit of a new object did not go through in three attempts");
    }

    // An interrupt while no request runs: no later call may end for it.
    void interrupt()
    {
        note("interrupt while idle");
        try {
            _db->cancel_operation();
        } catch (const std::exception& e) {
            excused("interrupt", e, {excuse::refused_when_session_gone});
        }
    }

    void reopen()
    {
        note("reopen()");
        try {
            _db->reopen();
            _session_gone = false;
            _selection.connection_went = true;
        } catch (const std::exception& e) {
            fail(std::string("reopen() failed with the server up: ") + e.what());
        }
    }

    void reconnect()
    {
        note("reconnect()");
        try {
            _db->reconnect();
            _session_gone = false;
            _selection.connection_went = true;
        } catch (const std::exception& e) {
            fail(std::string("reconnect() failed with the server up: ") + e.what());
        }
    }

    void password()
    {
        const std::string next = "pw" + std::to_string(++_passwords);
        note("change the password to " + next);
        try {
            _db->change_user_pwd(trel::password(_password), trel::password(next));
            if (_session_gone)
                return fail("a password change in a session the server no longer knows was answered");
            _password = next;
        } catch (const std::exception& e) {
            if (excused("change_user_pwd", e, {excuse::session_gone}))
                maybe_reconnect();
        }
    }

    // Faults.

    void cut()
    {
        note("FAULT: the connection is cut");
        _proxy.cut();
        _selection.connection_went = true;
    }

    void restart()
    {
        note("FAULT: the server restarts");
        _server.restart();
        _session_gone = true;
        _selection.connection_went = true;
    }

    // A session whose connection ended expires; 900 seconds of no use
    // expire any.
    void expire()
    {
        note("FAULT: the connection is cut and the session expires");
        _proxy.cut();
        _server.advance(std::chrono::seconds(901));
        _session_gone = true;
        _selection.connection_went = true;
    }

    void other_erases()
    {
        if (_truth.empty())
            return;
        auto it = _truth.begin();
        std::advance(it, random(int(_truth.size())));
        const std::int32_t key = it->second.key;
        note("FAULT: another client erases key " + std::to_string(key));
        const std::uint64_t n = harness(_other, [&] {
            return _other->query(obj_ref(), "erase<" + entry_class + ">(eq(key, " + std::to_string(key) + "))",
                                 trel::fetch_options());
        });
        std::uint64_t expected = 0;
        for (auto i = _truth.begin(); i != _truth.end();) {
            if (i->second.key == key) {
                ++expected;
                if (_selection.matched.contains(i->first))
                    _selection.erased.insert(i->first);
                _gone.push_back(i->first);
                i = _truth.erase(i);
            } else {
                ++i;
            }
        }
        if (n != expected)
            fail("the other client's erase took " + std::to_string(n) + " objects of " + std::to_string(expected));
    }

    void other_changes()
    {
        if (_truth.empty())
            return;
        auto it = _truth.begin();
        std::advance(it, random(int(_truth.size())));
        const obj_id id = it->first;
        note("FAULT: another client changes " + static_cast<std::string>(id));
        harness(_other, [&] {
            obj_ref target;
            auto* e = static_cast<entry*>(_other->request(target, id).ptr());
            e->value += 7;
            _other->updated(ref_of(e));
            _other->commit(ref_of(e));
            return e->value;
        });
        it->second.value += 7;
        it->second.version += 1;
    }

    fault_server _server;
    clienttest::cutting_proxy _proxy;
    std::mt19937_64 _rng;
    client _other;
    client _checker;
    client _db;

    // The model.
    std::map<obj_id, stored> _truth;
    std::vector<obj_id> _gone;
    std::string _password = fault_server::tester_password;
    int _passwords = 0;
    bool _session_gone = false;
    selection _selection;
    // The client's objects and the version of each it last read or stored.
    std::map<obj_id, entry*> _held;
    std::map<obj_id, std::uint64_t> _seen;

    std::deque<std::string> _log;
    bool _failed = false;
};

TEST(FaultSchedule, EveryCallDoesWhatItSaysOrSaysWhatHappened)
{
    const std::uint64_t seeds = number_from("TREL_FAULT_SEEDS", 3);
    const std::uint64_t first = number_from("TREL_FAULT_FIRST_SEED", 1);
    const int steps = int(number_from("TREL_FAULT_STEPS", 60));
    for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
        std::cout << "fault schedule seed " << seed << " (TREL_FAULT_FIRST_SEED=" << seed
                  << " TREL_FAULT_SEEDS=1 runs it alone)\n";
        SCOPED_TRACE("seed " + std::to_string(seed));
        schedule s(seed);
        if (!s.run(steps))
            break;
    }
    std::cout << "calls and faults run:";
    for (const auto& [name, n] : schedule::tally())
        std::cout << " " << name << " " << n;
    std::cout << "\n";
}

} // namespace fault_schedule_test
} // namespace faulttest
