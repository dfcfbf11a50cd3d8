#include "treld/soak/index_crash.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "catalogue/ServerDefinition.h"
#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/option.h"
#include "client/odb.h"
#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/objects/obj_ref.h"
#include "server/types/index_desc.h"
#include "testing/temp_dir.h"
#include "treld/soak/served_treld.h"
#include "treld/soak/verdicts.h"

namespace crashix {

// What the crash test indexes: x is unique, y and note repeat, label is
// unique text.
struct point {
    virtual ~point() = default;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::string label;
    std::string note;

    static void kmv_class_init(trel::cls<point>& c)
    {
        c.member(&point::x, "x");
        c.member(&point::y, "y");
        c.member(&point::label, "label");
        c.member(&point::note, "note");
    }
    static inline trel::cls<point> kmv_class{"crashix::point"};
};

// A class that no crash of the test touches: it must answer at once after
// every restart.
struct tag {
    virtual ~tag() = default;
    std::int32_t n = 0;

    static void kmv_class_init(trel::cls<tag>& c) { c.member(&tag::n, "n"); }
    static inline trel::cls<tag> kmv_class{"crashix::tag"};
};

} // namespace crashix

namespace soak {

namespace index_crash_detail {

using clock_type = std::chrono::steady_clock;
using seconds = std::chrono::duration<double>;

const trel::database_name ix("ix");
const trel::cls_id point_cls("crashix::point");
constexpr int tag_count = 100;
constexpr int per_commit = 5000;

struct odb_freeing {
    void operator()(trel::odb* db) const
    {
        db->free_all();
        delete db;
    }
};
using client = std::unique_ptr<trel::odb, odb_freeing>;

client login(const served_treld& server, const trel::database_name& db)
{
    return client(server.login(db).release());
}

std::int32_t y_of(std::int32_t x) { return std::int32_t((std::int64_t(x) * 7919) % 1000); }
std::string label_of(std::int32_t x) { return "p" + std::to_string(x); }
std::string note_of(std::int32_t x) { return "n" + std::to_string(x % 97); }

// Points x = first .. first + count - 1, in commits of per_commit.
void commit_points(trel::odb& db, std::int32_t first, std::int32_t count)
{
    for (std::int32_t from = 0; from < count; from += per_commit) {
        std::vector<trel::obj_ref> made;
        for (std::int32_t i = from; i < std::min(count, from + per_commit); ++i) {
            auto* p = new crashix::point();
            p->x = first + i;
            p->y = y_of(p->x);
            p->label = label_of(p->x);
            p->note = note_of(p->x);
            made.emplace_back(crashix::point::kmv_class, p);
        }
        db.commit(made);
        db.free_all();
    }
}

// One query shape: its condition, and the same test made on a stored point.
struct shape {
    std::string condition;
    std::function<bool(const crashix::point&)> holds;
};

std::vector<shape> shapes(std::mt19937_64& random, std::int32_t lo, std::int32_t hi)
{
    const auto pick_x = [&] { return std::int32_t(lo + std::int64_t(random() % std::uint64_t(std::max(1, hi - lo)))); };
    const std::int32_t x = pick_x();
    const std::int32_t y = std::int32_t(random() % 1000);
    const std::int32_t label_x = pick_x();
    const char digit = char('0' + random() % 10);
    const char other = char('0' + random() % 10);
    return {
        {"", [](const crashix::point&) { return true; }},
        {fmt::format("eq(x, {})", x), [x](const crashix::point& p) { return p.x == x; }},
        {fmt::format("gt(x, {})", x), [x](const crashix::point& p) { return p.x > x; }},
        {fmt::format("lt(x, {})", x), [x](const crashix::point& p) { return p.x < x; }},
        {fmt::format("eq(y, {})", y), [y](const crashix::point& p) { return p.y == y; }},
        {fmt::format("gt(y, {})", y), [y](const crashix::point& p) { return p.y > y; }},
        {fmt::format("lt(y, {})", y), [y](const crashix::point& p) { return p.y < y; }},
        {fmt::format("eq(label, '{}')", label_of(label_x)),
         [l = label_of(label_x)](const crashix::point& p) { return p.label == l; }},
        {fmt::format("match(label, 'p[0-9]*{}')", digit),
         [digit](const crashix::point& p) { return p.label.size() > 1 && p.label.back() == digit; }},
        {fmt::format("match(note, 'n[0-9]*{}')", other),
         [other](const crashix::point& p) { return p.note.size() > 1 && p.note.back() == other; }},
        {fmt::format("lt(note, 'n{}')", other),
         [n = std::string("n") + other](const crashix::point& p) { return p.note < n; }},
    };
}

std::string count_text(const shape& s) { return "count<crashix::point>(" + s.condition + ")"; }

std::vector<std::uint64_t> counts(trel::odb& db, const std::vector<shape>& all)
{
    std::vector<std::uint64_t> out;
    for (const shape& s : all)
        out.push_back(db.query(trel::obj_ref(), count_text(s), trel::fetch_options()));
    return out;
}

// The same counts made over every stored point, page by page.
std::vector<std::uint64_t> filtered(trel::odb& db, const std::vector<shape>& all)
{
    std::vector<std::uint64_t> out(all.size(), 0);
    std::vector<crashix::point*> page;
    const trel::obj_ref target(&trel::cls_reg::get_cls_base<std::vector<crashix::point*>>(), &page);
    const auto take = [&] {
        for (const crashix::point* p : page)
            if (p)
                for (std::size_t i = 0; i < all.size(); ++i)
                    out[i] += all[i].holds(*p) ? 1 : 0;
        page.clear();
        db.free_all();
    };
    db.query(target, "select<crashix::point>()", trel::fetch_options(20000));
    take();
    while (db.last_query_has_more()) {
        if (db.fetch(target, trel::fetch_options(20000)) == 0)
            break;
        take();
    }
    return out;
}

// The catalogue as the server's own database holds it.
struct catalogue_view {
    // Database name to the last component of its directory.
    std::map<std::string, std::string> directories;
};

// Calls use with the server definition as root's client reads it, and the
// client; the client's copy goes afterwards.
template <class F>
auto with_catalogue(const served_treld& server, F&& use)
{
    client c = login(server, trel::database_name::server);
    trel::obj_ref target(&trel::ServerDefinition::kmv_class, nullptr);
    const trel::obj_ref found = c->request(target, trel::ServerDefinition::instance_name);
    auto* def = static_cast<trel::ServerDefinition*>(found);
    if (!def)
        throw std::runtime_error("no server definition");
    struct release {
        trel::odb& c;
        trel::ServerDefinition* def;
        ~release()
        {
            c.rmobj_r(trel::obj_ref(&trel::ServerDefinition::kmv_class, def), trel::odb::pointer_type::all);
            delete def;
        }
    } done{*c, def};
    return use(*def, *c);
}

catalogue_view read_catalogue(const served_treld& server)
{
    return with_catalogue(server, [](const trel::ServerDefinition& def, trel::odb&) {
        catalogue_view view;
        for (const auto& [name, r] : def.models)
            if (const trel::ServerDefinition::DatabaseDefinition* d = r.ptr_t())
                if (name != trel::database_name::server)
                    view.directories[name.text()] = std::filesystem::path(d->path()).filename().string();
        return view;
    });
}

// Takes the database out of the catalogue, as the shell's "drop database"
// does; false when the catalogue does not name it. Raises what the server
// (or a lost connection) raises.
bool drop_database(const served_treld& server, const std::string& name)
{
    return with_catalogue(server, [&name](trel::ServerDefinition& def, trel::odb& c) {
        using definition_ref = trel::ref<trel::ServerDefinition::DatabaseDefinition>;
        const auto entry = def.models.find(trel::database_name(name));
        if (entry == def.models.end())
            return false;
        // No longer the definition's to free once out of its map.
        struct release {
            trel::ServerDefinition& def;
            definition_ref detached;
            ~release()
            {
                if (auto* d = static_cast<trel::ServerDefinition::DatabaseDefinition*>(detached.ptr_n())) {
                    d->disown_active(def.server_cache_management.get());
                    d->disown_active(def.default_cache_management);
                    detached.free();
                }
            }
        } out{def, entry->second};
        out.detached.ptr_t();
        def.models.erase(entry);
        c.updated(&def);
        c.commit_all();
        return true;
    });
}

// Files of the database's directory that neither the store nor a listed
// index uses.
std::vector<std::string> stray_files(trel::odb& db)
{
    const trel::indices* list = db.indices(".*");
    std::set<std::filesystem::path> used;
    std::filesystem::path dir;
    if (list)
        for (const trel::type_index* t : *list) {
            used.insert(t->file_path());
            dir = std::filesystem::path(t->file_path()).parent_path();
            for (auto f = t->mbr_begin(); f != t->mbr_end(); ++f)
                used.insert((*f)->file_path());
        }
    std::vector<std::string> stray;
    if (dir.empty())
        return {"no index is listed"};
    const std::set<std::string> store{"store.tsf", "index.indx", "database.lock", "tx.id"};
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (!store.contains(entry.path().filename().string()) && !used.contains(entry.path()))
            stray.push_back(entry.path().filename().string());
    return stray;
}

// Directories of the databases directory that no database uses: a plain
// one the catalogue does not name. Kept directories of dropped databases
// end in ".dropped" (or ".dropped-<n>").
std::vector<std::string> stray_directories(const std::string& databases, const catalogue_view& view)
{
    std::set<std::string> named;
    for (const auto& [name, dir] : view.directories)
        named.insert(dir);
    std::vector<std::string> stray;
    for (const auto& entry : std::filesystem::directory_iterator(databases)) {
        const std::string name = entry.path().filename().string();
        // The server's lock file lies there too.
        if (!entry.is_directory() || name.find(".dropped") != std::string::npos)
            continue;
        if (!named.contains(name))
            stray.push_back(name);
    }
    for (const std::string& dir : named)
        if (!std::filesystem::is_directory(std::filesystem::path(databases) / dir))
            stray.push_back(dir + " (named, missing)");
    return stray;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string s;
    for (const std::string& i : items)
        s += (s.empty() ? "" : ", ") + i;
    return s;
}

enum class action { erase, rebuild_all, create_index, drop_index, create_database, drop_database };

const char* name_of(action a)
{
    switch (a) {
    case action::erase:
        return "erase by query";
    case action::rebuild_all:
        return "rebuild all indices";
    case action::create_index:
        return "create index";
    case action::drop_index:
        return "drop index";
    case action::create_database:
        return "create database";
    case action::drop_database:
        return "drop database";
    }
    return "?";
}

// The run's state as the clients know it.
struct run_state {
    std::int32_t lo = 0;   // the smallest x that may be stored
    std::int32_t next = 0; // the next x to make
    std::uint64_t points = 0;
    std::set<std::string> databases; // the test's own databases besides ix
    int made = 0;                    // databases made so far (for their names)
    // Members besides x and label, and whether they have a field index.
    std::map<std::string, bool> indexed{{"y", false}, {"note", false}};
};

class index_crash_run {
public:
    index_crash_run(const index_crash_options& o, verdicts& v)
        : _o(o), _v(v), _server(o.treld, _home.path()), _random(o.seed)
    {
    }

    int run()
    {
        _server.start();
        set_up();
        for (int round = 1; round <= _o.rounds; ++round)
            one_round(round);
        std::printf("index-crash: %d rounds, %d kills (%d during a catch-up), %d stops during a catch-up; "
                    "slowest first answer of an untouched class %.2f s, slowest stop during a catch-up %.2f s\n",
                    _o.rounds, _kills, _catch_up_kills, _catch_up_stops, _slowest_untouched, _slowest_stop);
        _v.check(_server.stop(), "treld did not stop in order at the end");
        return _v.finish();
    }

private:
    void set_up()
    {
        login(_server, trel::database_name::server)->create_database(ix, trel::group_id("root"));
        client db = login(_server, ix);
        db->define(crashix::point::kmv_class);
        db->define(crashix::tag::kmv_class);
        commit_points(*db, 0, _o.objects);
        std::vector<trel::obj_ref> tags;
        for (int i = 0; i < tag_count; ++i) {
            auto* t = new crashix::tag();
            t->n = i;
            tags.emplace_back(crashix::tag::kmv_class, t);
        }
        db->commit(tags);
        db->free_all();
        for (const char* field : {"x", "label"})
            db->create_index(point_cls, trel::field_name(field), trel::index_type::btree, trel::option_set());
        _state.next = _o.objects;
        _state.points = std::uint64_t(_o.objects);
        db.reset();
        // An orderly stop and start, timed: what a stop takes here.
        const auto t0 = clock_type::now();
        _v.check(_server.stop(), "treld did not stop in order after the set-up");
        _orderly_stop = seconds(clock_type::now() - t0).count();
        _server.start();
        std::printf("index-crash: %d points in %s, seed %llu, an orderly stop takes %.2f s\n", _o.objects,
                    ix.text().c_str(), static_cast<unsigned long long>(_o.seed), _orderly_stop);
        std::fflush(stdout);
    }

    action pick()
    {
        // Erases most often: they leave the most for the restart to do.
        const unsigned r = unsigned(_random() % 12);
        if (r < 5)
            return action::erase;
        if (r < 7)
            return action::rebuild_all;
        if (r < 9)
            return r == 7 ? action::create_index : action::drop_index;
        if (r < 11 || _state.databases.empty())
            return action::create_database;
        return action::drop_database;
    }

    // A member whose field index is (or is not) there, by chance; empty
    // when there is none.
    std::string member_indexed(bool there)
    {
        std::vector<std::string> found;
        for (const auto& [field, on] : _state.indexed)
            if (on == there)
                found.push_back(field);
        return found.empty() ? std::string() : found[_random() % found.size()];
    }

    // The action, to run on a thread of its own; target says what it acts on.
    std::function<void()> body(action a, std::string& target)
    {
        switch (a) {
        case action::erase: {
            // 10^3 to half of the points: those of the lowest x.
            const std::uint64_t most = std::max<std::uint64_t>(1000, _state.points / 2);
            const std::uint64_t k = 1000 + _random() % (most - 999);
            const std::int32_t to =
                std::int32_t(std::min<std::int64_t>(_state.next, std::int64_t(_state.lo) + std::int64_t(k)));
            const std::string condition = fmt::format("lt(x, {})", to);
            target = condition;
            _erase_to = to;
            _erase_total = login(_server, ix)->query(trel::obj_ref(), "count<crashix::point>(" + condition + ")",
                                                     trel::fetch_options());
            return [this, condition] {
                login(_server, ix)->query(trel::obj_ref(), "erase<crashix::point>(" + condition + ")",
                                          trel::fetch_options());
            };
        }
        case action::rebuild_all:
            return [this] { login(_server, ix)->rebuild_all_indices(); };
        case action::create_index:
        case action::drop_index: {
            const bool make = a == action::create_index;
            target = member_indexed(!make);
            if (target.empty())
                return [] {};
            _state.indexed[target] = make;
            return [this, make, field = target] {
                client db = login(_server, ix);
                if (make)
                    db->create_index(point_cls, trel::field_name(field), trel::index_type::btree, trel::option_set());
                else
                    db->delete_index(point_cls, trel::field_name(field));
            };
        }
        case action::create_database: {
            target = "tmp" + std::to_string(++_state.made);
            const bool filled = _random() % 2;
            return [this, name = target, filled] {
                login(_server, trel::database_name::server)->create_database(trel::database_name(name),
                                                                             trel::group_id("root"));
                if (filled) {
                    client db = login(_server, trel::database_name(name));
                    db->define(crashix::tag::kmv_class);
                    db->commit(trel::obj_ref(crashix::tag::kmv_class, new crashix::tag()));
                }
            };
        }
        case action::drop_database: {
            auto it = _state.databases.begin();
            std::advance(it, std::ptrdiff_t(_random() % _state.databases.size()));
            target = *it;
            return [this, name = target] {
                if (!drop_database(_server, name))
                    throw std::runtime_error("not in the catalogue");
            };
        }
        }
        return [] {};
    }

    // Runs the action and kills treld at a random moment of it.
    void kill_during(action a, int round)
    {
        std::string target;
        const std::function<void()> work = body(a, target);
        double& estimate = _estimates[a];
        if (estimate <= 0)
            estimate = 1.0;
        const double delay = std::uniform_real_distribution<double>(0, estimate * 1.1)(_random);
        std::atomic<bool> finished{false};
        std::atomic<bool> acknowledged{false};
        std::string failure;
        const auto t0 = clock_type::now();
        double took = 0;
        std::thread worker([&] {
            try {
                work();
                acknowledged.store(true);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            took = seconds(clock_type::now() - t0).count();
            finished.store(true);
        });
        while (!finished.load() && seconds(clock_type::now() - t0).count() < delay)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double at = seconds(clock_type::now() - t0).count();
        _server.kill();
        ++_kills;
        worker.join();
        // The next kill of this kind falls within its whole length.
        estimate = acknowledged.load() ? std::max(0.05, took) : std::max(estimate, at * 1.25);
        _acknowledged = acknowledged.load();
        std::printf("round %d: %s (%s) killed at %.3f s, %s\n", round, name_of(a), target.c_str(), at,
                    _acknowledged ? "acknowledged before" : ("not acknowledged: " + failure).c_str());
        std::fflush(stdout);
        // What the clients know now.
        if (a == action::create_database && _acknowledged)
            _state.databases.insert(target);
        if (a == action::drop_database && _acknowledged)
            _state.databases.erase(target);
        _pending = {a, target};
    }

    // Starts treld and, now and then, kills it again (or stops it) while the
    // database catches its indices up.
    void restart(int round)
    {
        _server.start();
        const unsigned r = unsigned(_random() % 10);
        if (r >= 5)
            return;
        const bool stop = r < 2;
        const double delay = std::uniform_real_distribution<double>(0, std::max(0.05, _catch_up))(_random);
        std::atomic<bool> answered{false};
        std::uint64_t counted = 0;
        std::thread first([&] {
            try {
                client db = login(_server, ix);
                counted = db->count("crashix::point");
                answered.store(true);
            } catch (const std::exception&) {
            }
        });
        const auto t0 = clock_type::now();
        while (!answered.load() && seconds(clock_type::now() - t0).count() < delay)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (stop) {
            const auto sent = clock_type::now();
            const bool clean = _server.stop();
            const double took = seconds(clock_type::now() - sent).count();
            _slowest_stop = std::max(_slowest_stop, took);
            ++_catch_up_stops;
            _v.check(clean, fmt::format("round {}: treld did not stop in order during the catch-up", round));
            // About a second beyond what an orderly stop of this build takes.
            _v.check(took < _orderly_stop + 3.0,
                     fmt::format("round {}: a stop during the catch-up took {:.2f} s", round, took));
        } else {
            _server.kill();
            ++_catch_up_kills;
        }
        first.join();
        // The first answer after the restart, checked against the stored
        // points once they are known (check): the stop or kill after it
        // changed nothing.
        if (answered.load())
            _first_count = counted;
        std::printf("round %d: %s %.3f s after the first connection to %s\n", round,
                    stop ? "stopped" : "killed again", seconds(clock_type::now() - t0).count(), ix.text().c_str());
        std::fflush(stdout);
        _server.start();
    }

    void one_round(int round)
    {
        const action a = pick();
        kill_during(a, round);
        restart(round);
        check(round, a);
    }

    void check(int round, action a)
    {
        const std::string where = fmt::format("round {} ({})", round, name_of(a));
        // The databases: every acknowledged creation and drop holds, and the
        // directory holds nothing of a database the catalogue does not name.
        const catalogue_view view = read_catalogue(_server);
        for (const std::string& name : _state.databases)
            _v.check(view.directories.contains(name),
                     fmt::format("{}: database {} was made and is not in the catalogue", where, name));
        if (_pending.first == action::drop_database && _acknowledged)
            _v.check(!view.directories.contains(_pending.second),
                     fmt::format("{}: database {} was dropped and is in the catalogue", where, _pending.second));
        _state.databases.clear();
        for (const auto& [name, dir] : view.directories)
            if (name != ix.text())
                _state.databases.insert(name);
        _v.check(view.directories.contains(ix.text()), fmt::format("{}: database ix is not in the catalogue", where));

        client db = login(_server, ix);
        // A class no catch-up touches answers at once.
        const auto t0 = clock_type::now();
        const std::uint64_t tags = db->count("crashix::tag");
        const double untouched = seconds(clock_type::now() - t0).count();
        _slowest_untouched = std::max(_slowest_untouched, untouched);
        _v.check(tags == std::uint64_t(tag_count), fmt::format("{}: {} tags counted, {} stored", where, tags, tag_count));
        _v.check(untouched < 5.0, fmt::format("{}: the first count of an untouched class took {:.2f} s", where,
                                              untouched));

        // Every query shape through the indices as the restart left them,
        // after a rebuild of them all, and over every stored point.
        const std::vector<shape> all = shapes(_random, _state.lo, _state.next);
        const auto t1 = clock_type::now();
        const std::vector<std::uint64_t> restarted = counts(*db, all);
        const std::optional<std::uint64_t> first_count = std::exchange(_first_count, std::nullopt);
        if (_random() % 2 == 0 || _catch_up <= 0)
            _catch_up = seconds(clock_type::now() - t1).count();
        db->rebuild_all_indices();
        const std::vector<std::uint64_t> rebuilt = counts(*db, all);
        const std::vector<std::uint64_t> stored = filtered(*db, all);
        for (std::size_t i = 0; i < all.size(); ++i) {
            _v.check(restarted[i] == rebuilt[i], fmt::format("{}: {} answers {} after the restart, {} after a rebuild",
                                                             where, count_text(all[i]), restarted[i], rebuilt[i]));
            _v.check(rebuilt[i] == stored[i], fmt::format("{}: {} answers {} after a rebuild, {} stored points hold",
                                                          where, count_text(all[i]), rebuilt[i], stored[i]));
        }
        // The first answer after the restart, given before it was stopped or
        // killed again, counted what is stored.
        if (first_count)
            _v.check(*first_count == stored.front(),
                     fmt::format("{}: the first count after the restart answered {}, {} points are stored", where,
                                 *first_count, stored.front()));
        // An erase goes in whole batches: what is left is what was there,
        // less whole batches or all it selected.
        const std::uint64_t now = rebuilt.front();
        if (a == action::erase) {
            const std::uint64_t gone = _state.points - std::min(_state.points, now);
            _v.check(now <= _state.points && (gone % 4096 == 0 || gone == _erase_total),
                     fmt::format("{}: {} of {} points left, {} selected for the erase", where, now, _state.points,
                                 _erase_total));
            _v.check(!_acknowledged || gone == _erase_total,
                     fmt::format("{}: an acknowledged erase of {} points took {}", where, _erase_total, gone));
            if (gone == _erase_total)
                _state.lo = _erase_to;
        } else {
            _v.check(now == _state.points, fmt::format("{}: {} points stored, {} expected", where, now, _state.points));
        }
        _state.points = now;

        const std::vector<std::string> files = stray_files(*db);
        _v.check(files.empty(), fmt::format("{}: files no index uses: {}", where, joined(files)));
        const std::vector<std::string> dirs = stray_directories(_home.path() + "/srv/databases", view);
        _v.check(dirs.empty(), fmt::format("{}: directories no database uses: {}", where, joined(dirs)));
        const std::vector<std::string> errors = _server.error_lines();
        std::vector<std::string> fresh(errors.begin() + std::ptrdiff_t(std::min(errors.size(), _errors_seen)),
                                       errors.end());
        _errors_seen = errors.size();
        _v.check(fresh.empty(), fmt::format("{}: error lines in treld's log: {}", where, joined(fresh)));

        // The queries made a field index of each member they compared;
        // some go again, so that the next kill finds members without one.
        for (auto& [field, on] : _state.indexed) {
            on = _random() % 2 == 0;
            if (!on)
                db->delete_index(point_cls, trel::field_name(field));
        }
        // Back to the full number of points.
        if (_state.points < std::uint64_t(_o.objects)) {
            const auto add = std::int32_t(std::uint64_t(_o.objects) - _state.points);
            commit_points(*db, _state.next, add);
            _state.next += add;
            _state.points += std::uint64_t(add);
        }
        std::printf("round %d: checked %zu query shapes, %llu points; first answer of an untouched class %.3f s\n",
                    round, all.size(), static_cast<unsigned long long>(_state.points), untouched);
        std::fflush(stdout);
    }

    const index_crash_options& _o;
    verdicts& _v;
    trel::testkit::temp_dir _home;
    served_treld _server;
    std::mt19937_64 _random;
    run_state _state;
    std::map<action, double> _estimates;
    std::pair<action, std::string> _pending{action::erase, ""};
    std::int32_t _erase_to = 0;
    std::uint64_t _erase_total = 0;
    bool _acknowledged = false;
    double _catch_up = 0;
    double _orderly_stop = 0;
    double _slowest_untouched = 0;
    double _slowest_stop = 0;
    int _kills = 0;
    int _catch_up_kills = 0;
    int _catch_up_stops = 0;
    std::size_t _errors_seen = 0;
    // What the first count after a restart answered, when it answered
    // before the restart was cut off again.
    std::optional<std::uint64_t> _first_count;
};

} // namespace index_crash_detail

int run_index_crash(const index_crash_options& given)
{
    index_crash_options o = given;
    if (o.seed == 0)
        o.seed = std::uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000 + 1;
    verdicts v;
    index_crash_detail::index_crash_run run(o, v);
    return run.run();
}

} // namespace soak
