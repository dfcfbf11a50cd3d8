/*
 * Works on a treld database with randomly chosen operations while keeping its own model of what
 * the server must hold, and compares the answers with that model. The model changes only after the
 * server has acknowledged a commit or an erase. step picks an operation, and timed runs it,
 * measures it and decides what a failure means: in a soak it is recorded and the connection
 * replaced, in a crash run it ends the loop through server_gone. Either way report then prints the
 * model and the tallies, which the parent process sets against the restarted or still running
 * server.
 */
#include "treld/soak/soak_client.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include <fmt/format.h>

#include "catalogue/fetch_options.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "error/server_exceptions.h"
#include "rfx/descriptors/cls_reg.h"
#include "treld/soak/latency_histogram.h"
#include "treld/soak/served_treld.h"
#include "treld/soak/soak_classes.h"

namespace soak {

namespace {

using clock_type = std::chrono::steady_clock;

// What the model remembers of an item, under its id. The owner is left out because it is the
// client's own number for each of them.
struct stored_item {
    std::int32_t batch = 0;
    std::int32_t value = 0;
};

// A failure that ends a crash client: the server is gone.
struct server_gone {};

class client {
public:
    // The seed depends on the number alone, 7936 for client 1 and 15855 for client 2, so clients
    // differ from each other but draw the same numbers again in the next run. Connecting here
    // means that "ready" is printed only by a client that has its connection.
    explicit client(const client_args& a) : _a(a), _random(std::uint64_t(a.number) * 7919 + 17) { connect(); }

    void run()
    {
        std::printf("ready\n");
        std::fflush(stdout);
        char ignored[64];
        // Bytes that arrive are dropped; only the end of input, or a read error, lets the client
        // go on. The parent closes the pipes of all clients together to start them at once.
        while (::read(0, ignored, sizeof ignored) > 0) {
        }
        // Taken after the wait, so time spent waiting for other clients to connect does not
        // shorten the work.
        const auto end = clock_type::now() + std::chrono::duration<double>(_a.seconds);
        try {
            // A crash run ignores the clock and leaves only by server_gone. A soak looks at it
            // between operations, so one that has begun is finished even past the end.
            while (_a.crash || clock_type::now() < end) {
                step();
                if (_a.pause_ms > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(_a.pause_ms));
            }
        } catch (const server_gone&) {
        }
        report();
    }

private:
    void connect()
    {
        // The old connection goes first. If making the new one throws, _db stays null, and step
        // and timed both test for that.
        _db.reset();
        _db = std::make_unique<trel::odb>("127.0.0.1", _a.port, trel::database_name(database), trel::user_id("root"),
                                          trel::password(served_treld::password));
    }

    // Runs one operation of the kind, timed; an unexplained failure is
    // counted, and in a crash run ends the work.
    void timed(const std::string& kind, const std::function<void()>& op)
    {
        const auto t0 = clock_type::now();
        try {
            op();
        } catch (const server_gone&) {
            throw;
        } catch (const std::exception& e) {
            // This leaves before the histogram line, so the operation cut off by the kill is not
            // among the reported ones.
            if (_a.crash)
                throw server_gone();
            error(fmt::format("{}: {} {}", kind, typeid(e).name(), e.what()));
            // Whatever the model holds may be out of step: start afresh.
            // Without a connection, the next step makes one first.
            try {
                connect();
            } catch (const std::exception&) {
            }
        }
        // The model keeps ids and plain values, not item pointers, so nothing in it refers to
        // objects of the operation just finished.
        if (_db)
            _db->free_all();
        // In a soak a failed operation is counted under its kind too, and its time includes the
        // reconnect made above.
        _hist[kind].add(std::chrono::duration<double>(clock_type::now() - t0).count());
    }

    void step()
    {
        if (!_db) {
            timed("reconnect", [this] { connect(); });
            return;
        }
        // The roll is 0 to 99, so the differences between the limits below are percentages: in a
        // soak 22 commits, 18 increments, 18 fetches, 4 fetches of erased ids, 10 selects, 10
        // counts, 12 erases and 6 reconnects. With more than 400 live items the reconnect share
        // goes to erases as well.
        const unsigned roll = unsigned(_random() % 100);
        if (_a.crash) {
            if (roll < 60)
                timed("commit", [this] { commit_graph(); });
            else
                timed("increment", [this] { increment(); });
            return;
        }
        // An empty model forces a commit. The later branches rely on this, as any_live divides by
        // the size of _live.
        if (roll < 22 || _live.empty())
            timed("commit", [this] { commit_graph(); });
        else if (roll < 40)
            timed("increment", [this] { increment(); });
        else if (roll < 58)
            timed("fetch", [this] { fetch_live(); });
        else if (roll < 62)
            timed("fetch_erased", [this] { fetch_erased(); });
        else if (roll < 72)
            timed("select", [this] { select_own(); });
        else if (roll < 82)
            timed("count", [this] { count_own(); });
        else if (roll < 94 || _live.size() > 400)
            timed("erase", [this] { erase_batch(); });
        else
            timed("reconnect", [this] { connect(); });
    }

    void commit_graph()
    {
        const int n = 1 + int(_random() % 3);
        // Client 3 numbers its graphs 3000001, 3000002 and so on, distinct from other clients' as
        // long as each makes fewer than a million. The number advances even when the commit fails,
        // so it is not used twice.
        const std::int32_t batch = _a.number * 1000000 + ++_batches;
        std::vector<item*> made;
        for (int i = 0; i < n; ++i) {
            auto* it = new item();
            it->owner = _a.number;
            it->batch = batch;
            it->value = std::int32_t(_random() % 1000);
            if (!made.empty())
                made.back()->next = it;
            made.push_back(it);
        }
        const trel::obj_ref root(item::kmv_class, made.front());
        // Ids and values are noted before the commit, because after a lost answer they are needed
        // to report the graph as in flight.
        std::vector<std::pair<trel::obj_id, stored_item>> ids;
        for (item* it : made)
            ids.emplace_back(_db->objectid(trel::obj_ref(item::kmv_class, it)), stored_item{batch, it->value});
        try {
            _db->commit(root);
        } catch (const std::exception&) {
            if (_a.crash) {
                // The server may or may not have stored the graph before it died. It therefore
                // stays out of _live, and the parent accepts it whole or absent.
                _in_flight = ids;
                throw server_gone();
            }
            throw;
        }
        for (const auto& [id, s] : ids)
            _live[id] = s;
    }

    // Optimistic increment, repeated until a commit is accepted. If two clients both read 5 and
    // commit 6, one is refused; it reads 6 again and commits 7, so both increments count.
    void increment()
    {
        const std::size_t k = std::size_t(_random() % _a.counter_ids.size());
        for (int attempt = 0;; ++attempt) {
            // Drops the copy that a refused attempt has already raised, so that the next one adds
            // to a value read anew.
            _db->free_all();
            trel::obj_ref target(&counter::kmv_class, nullptr);
            const trel::obj_ref found = _db->request(target, _a.counter_ids[k]);
            auto* c = static_cast<counter*>(found.ptr());
            if (!c) {
                mismatch(fmt::format("counter {} not found", k));
                return;
            }
            ++c->value;
            _db->updated(found);
            try {
                _db->commit(found);
                ++_increments[k];
                return;
            } catch (const trel::exception_concurrent_update&) {
                ++_retries;
            } catch (const std::exception&) {
                if (_a.crash) {
                    // Only a failed commit counts as in flight; when the request above fails, no
                    // increment was sent. The parent allows the counter to lie anywhere between
                    // the acknowledged sum and that sum plus these.
                    ++_increments_in_flight[k];
                    throw server_gone();
                }
                throw;
            }
        }
    }

    // Needs a non-empty _live. It picks by item, so a graph of three is three times as likely to
    // be chosen as a graph of one.
    trel::obj_id any_live()
    {
        auto it = _live.begin();
        std::advance(it, std::ptrdiff_t(_random() % _live.size()));
        return it->first;
    }

    void fetch_live()
    {
        const trel::obj_id id = any_live();
        trel::obj_ref target(&item::kmv_class, nullptr);
        const trel::obj_ref found = _db->request(target, id);
        const auto* it = static_cast<const item*>(found.ptr());
        const stored_item& s = _live.at(id);
        if (!it || it->owner != _a.number || it->batch != s.batch || it->value != s.value)
            mismatch(fmt::format("fetch of {} differs", static_cast<std::string>(id)));
    }

    // Here the unknown-objects exception is the right answer and a delivery is the mismatch; other
    // exceptions go on to timed as errors.
    void fetch_erased()
    {
        if (_erased.empty())
            return;
        const trel::obj_id id = _erased[std::size_t(_random() % _erased.size())];
        trel::obj_ref target(&item::kmv_class, nullptr);
        try {
            _db->request(target, id);
            mismatch(fmt::format("erased {} was delivered", static_cast<std::string>(id)));
        } catch (const trel::exception_unknown_objects&) {
        }
    }

    void select_own()
    {
        std::vector<item*> page;
        const trel::obj_ref target(&trel::cls_reg::get_cls_base<std::vector<item*>>(), &page);
        std::map<trel::obj_id, stored_item> found;
        // Moves one page into found and empties the vector for the next. Keying by id makes the
        // order of delivery irrelevant.
        const auto take = [&] {
            for (const item* it : page)
                if (it)
                    found[_db->objectid(trel::obj_ref(item::kmv_class, const_cast<item*>(it)))] = {it->batch,
                                                                                                   it->value};
            page.clear();
        };
        _db->query(target, fmt::format("select<soak::item>(eq(owner, {}))", _a.number), trel::fetch_options(100));
        take();
        // With 250 live items and pages of 100, the query and two fetches bring them all. The page
        // limit ends the loop even if the server keeps announcing more.
        for (int pages = 0; _db->last_query_has_more() && pages < 100000; ++pages) {
            if (_db->fetch(target, trel::fetch_options(100)) == 0)
                break;
            take();
        }
        // Both maps are sorted by id, so they can be walked side by side; equal sizes, checked
        // first, keep b from running past its end.
        bool same = found.size() == _live.size();
        for (auto a = found.begin(), b = _live.begin(); same && a != found.end(); ++a, ++b)
            same = a->first == b->first && a->second.batch == b->second.batch && a->second.value == b->second.value;
        if (!same)
            mismatch(fmt::format("select of owner {} found {} items, {} expected", _a.number, found.size(),
                                 _live.size()));
    }

    void count_own()
    {
        const std::uint64_t n = _db->query(trel::obj_ref(), fmt::format("count<soak::item>(eq(owner, {}))", _a.number),
                                           trel::fetch_options());
        if (n != _live.size())
            mismatch(fmt::format("count of owner {} is {}, {} expected", _a.number, n, _live.size()));
    }

    void erase_batch()
    {
        if (_live.empty())
            return;
        const std::int32_t batch = _live.at(any_live()).batch;
        std::vector<trel::obj_id> members;
        // The expected members come from the model before the query runs. If the query throws,
        // _live still holds the graph.
        for (const auto& [id, s] : _live)
            if (s.batch == batch)
                members.push_back(id);
        const std::uint64_t n =
            _db->query(trel::obj_ref(), fmt::format("erase<soak::item>(eq(batch, {}))", batch), trel::fetch_options());
        if (n != members.size())
            mismatch(fmt::format("erase of batch {} deleted {}, {} expected", batch, n, members.size()));
        for (const trel::obj_id& id : members) {
            _live.erase(id);
            _erased.push_back(id);
        }
    }

    void error(const std::string& text)
    {
        // Only the first 20 texts are kept, but all are counted: 25 errors print as 20 lines and
        // "and 5 more".
        if (_errors.size() < 20)
            _errors.push_back(text);
        ++_error_count;
    }
    void mismatch(const std::string& text)
    {
        if (_mismatches.size() < 20)
            _mismatches.push_back(text);
        ++_mismatch_count;
    }

    void report()
    {
        for (const auto& [kind, h] : _hist)
            std::printf("ops %s %s\n", kind.c_str(), h.text().c_str());
        for (const auto& [k, n] : _increments)
            std::printf("inc %zu %llu\n", k, static_cast<unsigned long long>(n));
        for (const auto& [k, n] : _increments_in_flight)
            std::printf("incflight %zu %llu\n", k, static_cast<unsigned long long>(n));
        for (const auto& [id, s] : _live)
            std::printf("live %s %d %d\n", static_cast<std::string>(id).c_str(), s.batch, s.value);
        for (const auto& [id, s] : _in_flight)
            std::printf("flight %s %d %d\n", static_cast<std::string>(id).c_str(), s.batch, s.value);
        for (const std::string& e : _errors)
            std::printf("error %s\n", e.c_str());
        if (_error_count > _errors.size())
            std::printf("error and %zu more\n", _error_count - _errors.size());
        for (const std::string& m : _mismatches)
            std::printf("mismatch %s\n", m.c_str());
        if (_mismatch_count > _mismatches.size())
            std::printf("mismatch and %zu more\n", _mismatch_count - _mismatches.size());
        // The parent counts a client whose output stops before "end" as unfinished, so this must
        // come last.
        std::printf("retries %llu\nend\n", static_cast<unsigned long long>(_retries));
        std::fflush(stdout);
        if (_db)
            _db->free_all();
    }

    // A reference: the arguments must outlive the client, which client_main ensures by joining the
    // thread before it returns.
    const client_args& _a;
    std::mt19937_64 _random;
    std::unique_ptr<trel::odb> _db;
    std::map<trel::obj_id, stored_item> _live;
    std::vector<trel::obj_id> _erased;
    std::vector<std::pair<trel::obj_id, stored_item>> _in_flight;
    std::map<std::string, latency_histogram> _hist;
    // Keyed by the position in counter_ids, which is also how the parent adds up the clients'
    // tallies.
    std::map<std::size_t, std::uint64_t> _increments;
    std::map<std::size_t, std::uint64_t> _increments_in_flight;
    std::vector<std::string> _errors;
    std::vector<std::string> _mismatches;
    std::size_t _error_count = 0;
    std::size_t _mismatch_count = 0;
    std::uint64_t _retries = 0;
    std::int32_t _batches = 0;
};

} // namespace

int client_main(const client_args& args)
{
    // Clients started together make ids of their own without help: the
    // ids' process part and first positions are random.
    int status = 0;
    std::thread([&] {
        try {
            client c(args);
            c.run();
        } catch (const std::exception& e) {
            // If connecting failed, the parent reads this line where it expects "ready" and counts
            // the client as not ready. The "end" still closes the report, so it is not counted as
            // unfinished too.
            std::printf("error client %d failed: %s %s\nend\n", args.number, typeid(e).name(), e.what());
            std::fflush(stdout);
            status = 1;
        }
    }).join();
    return status;
}

} // namespace soak
