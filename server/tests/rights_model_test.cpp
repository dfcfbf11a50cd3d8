// Who may do what, decided by a model and compared with the server's
// answers. From a printed seed, a random sequence of catalogue changes
// (users added, dropped, renamed, put into and out of groups, their
// passwords changed, new users made under a dropped or renamed user's name; groups added, dropped, renamed; database rights given
// and taken; databases dropped and made again under the same name) is
// interleaved with requests of every kind (count, select, fetch, commit,
// name list, queue, an administration request, stop) from sessions opened
// along the way, each of which the model answers first.
//
// The model is written from the rules the README states, and shares nothing
// with the server: a login needs a user of that name and its password; a
// connect needs a database of that name that shares a group with the user
// ("trel::server": one of its groups); an open session is the user who
// logged in, whatever its name becomes, and a user made later under the same
// name is another; every request is checked against the catalogue as it
// stands: a dropped user's sessions end (and say so from then on), a dropped
// database answers that it was dropped, a missing right is refused, naming
// the user by its name now; administering (a group, stop) needs a group of
// "trel::server", and a group is made only from a session on "trel::server";
// a password change leaves open sessions alone, but a session whose
// connection ended (a refused commit closes it) logs in again on a new one
// with the password it has, which must still be the user's; a stop that is
// served stops the server.
//
// TREL_RIGHTS_SEEDS=N runs N seeds (3 by default), from TREL_RIGHTS_FIRST_SEED
// (drawn from the clock by default, printed); TREL_RIGHTS_STEPS=N steps each
// (60 by default); TREL_RIGHTS_TRACE=1 prints each step.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/DBGroup.h"
#include "catalogue/DBUser.h"
#include "catalogue/ServerDefinition.h"
#include "catalogue/fetch_options.h"
#include "catalogue/group_refs.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/ClientIf.h"
#include "client/client_errors.h"
#include "client/odb.h"
#include "client/queue.h"
#include "error/client_exceptions.h"
#include "error/server_exceptions.h"
#include "rfx/descriptors/cls_reg.h"
#include "server/DOMServerFactory.h"
#include "server/DatabaseServer.h"
#include "server/tests/catalogue_server_support.h"
#include "server/tests/database_server_start.h"
#include "testing/temp_dir.h"

namespace rights_model_test {

using namespace trel;
using cataloguetest::chain_part;

std::uint64_t from_environment(const char* name, std::uint64_t otherwise)
{
    const char* value = std::getenv(name);
    return value && *value ? std::stoull(value) : otherwise;
}

// ---- The model ----

// The catalogue as the model keeps it. Users, groups and databases are
// told apart by an identity of the model's own, which a rename keeps and a
// new one never shares.
struct model {
    struct user {
        std::string name;
        std::string password;
        std::set<int> groups;
    };
    struct group {
        std::string name;
    };
    struct database {
        std::string name;
        std::set<int> groups;
    };

    std::map<int, user> users;
    std::map<int, group> groups;
    std::map<int, database> databases;
    // The groups of "trel::server".
    std::set<int> server_groups;
    int made = 0;

    int make() { return ++made; }

    template <class T>
    static std::optional<int> named(const std::map<int, T>& items, const std::string& name)
    {
        for (const auto& [id, item] : items)
            if (item.name == name)
                return id;
        return std::nullopt;
    }
    static bool share(const std::set<int>& a, const std::set<int>& b)
    {
        for (int g : a)
            if (b.contains(g))
                return true;
        return false;
    }
    bool administers(int u) const { return users.contains(u) && share(users.at(u).groups, server_groups); }
};

// What the server answers to a request.
enum class answer {
    served,
    access_refused,
    session_ended,
    database_dropped,
    login_refused,
    connect_refused,
    // A request for the server's own database from a session on another.
    not_on_server,
    // The session cannot go on: its connection was closed and logging in
    // again as it was refused.
    connection_lost,
    // Anything else: the connection lost under a stop, or a failure.
    other,
};

std::string to_string(answer a)
{
    switch (a) {
    case answer::served:
        return "served";
    case answer::access_refused:
        return "access refused";
    case answer::session_ended:
        return "session ended";
    case answer::database_dropped:
        return "database dropped";
    case answer::login_refused:
        return "login refused";
    case answer::connect_refused:
        return "connect refused";
    case answer::not_on_server:
        return "not on the server's database";
    case answer::connection_lost:
        return "connection lost";
    case answer::other:
        return "other";
    }
    return "?";
}

// The answer a call got, and its words.
struct outcome {
    answer got = answer::served;
    std::string words;
};

outcome outcome_of(const std::function<void()>& run)
{
    try {
        run();
        return {};
    } catch (const exception_access_refused& e) {
        return {answer::access_refused, e.what()};
    } catch (const exception_session_ended& e) {
        return {answer::session_ended, e.what()};
    } catch (const exception_database_dropped& e) {
        return {answer::database_dropped, e.what()};
    } catch (const exception_auth_fail& e) {
        return {answer::login_refused, e.what()};
    } catch (const exception_objectmodel_not_found& e) {
        return {answer::connect_refused, e.what()};
    } catch (const exception_request_refused& e) {
        return {answer::not_on_server, e.what()};
    } catch (const exception_connection_lost& e) {
        return {answer::connection_lost, e.what()};
    } catch (const exception_not_connected& e) {
        // After the loss: the client says so without asking the server.
        return {answer::connection_lost, e.what()};
    } catch (const std::exception& e) {
        return {answer::other, e.what()};
    }
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool eventually(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A session the sequence opened: the model's user and database (0: the
// server's own) it logged in and connected as.
struct open_session {
    cataloguetest::client db;
    int user = 0;
    int database = 0;
    // The password it logged in with: the client logs in with it again on a
    // new connection.
    std::string password;
    // The name the server saw the user under at the session's last request,
    // and the one it logged in with.
    std::string known_name;
    std::string login_name;
    bool ended = false;
    // The server closed its connection (a refused commit leaves its records
    // unread): the next request logs in again first.
    bool logs_in_again = false;
    // Logging in again was refused: the session is lost to its client.
    bool lost = false;
};

// The kinds of request. Those for a database run on sessions connected to
// one; those for the server on any.
enum class kind { count, select, fetch, commit, name_list, queue, admin_request, stop };
constexpr kind database_kinds[] = {kind::count, kind::select, kind::fetch, kind::commit, kind::name_list, kind::queue};

std::string to_string(kind k)
{
    constexpr const char* names[] = {"count", "select", "fetch", "commit", "name list", "queue", "admin request", "stop"};
    return names[int(k)];
}

std::string chain_class() { return chain_part::kmv_class.clsid().text(); }

void take_group_out(group_set& groups, const obj_id& id)
{
    std::erase_if(groups, [&](const ref<DBGroup>& g) { return g.object_id() == id; });
}

class rights_sequence {
public:
    rights_sequence(std::uint64_t seed, std::uint64_t steps) : _random(seed), _steps(steps), _seed(seed) {}
    ~rights_sequence()
    {
        _sessions.clear();
        _root.reset();
        servertest::stop_server(_server, _accept);
    }

    void run()
    {
        DOMServerFactory::create_server(_dir / "server");
        start();
        ASSERT_TRUE(_server->stopped());
        _server->set_root_password(password("toor"));
        servertest::stop_server(_server, _accept);
        start();
        ASSERT_NO_FATAL_FAILURE(connect_root());
        _root_group = _model.make();
        _model.groups[_root_group] = {"root"};
        _model.server_groups.insert(_root_group);
        // Something to log in as and connect to from the start: the changes
        // of the sequence take it apart and put it together again.
        for (int i = 0; i < 12 && !::testing::Test::HasFatalFailure(); ++i)
            change_catalogue(i % 3 == 0 ? 6 : i % 3 == 1 ? 0 : 12);
        for (std::uint64_t step = 0; step < _steps; ++step) {
            SCOPED_TRACE("seed " + std::to_string(_seed) + " step " + std::to_string(step));
            const std::size_t roll = pick(100);
            if (roll < 25)
                change_catalogue(pick(15));
            else if (roll < 45 || _sessions.empty())
                open();
            else if (roll < 50) {
                const std::size_t closed = pick(_sessions.size());
                note("close session " + std::to_string(closed));
                _sessions.erase(_sessions.begin() + long(closed));
            }
            else
                request();
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }

private:
    // ---- the server ----
    void start()
    {
        servertest::start_server<DatabaseServer>(_server, _accept, _port, [&](long p) {
            // Refused logins are answered at once: their pace is not what
            // this checks.
            connection_limits limits;
            limits.refused_login_spacing = std::chrono::milliseconds(0);
            return std::make_unique<DatabaseServer>("127.0.0.1", p, directory(_dir / "server"),
                                                    directory(_dir / "databases"),
                                                    std::set<DatabaseServer::startup_options>(), limits);
        });
    }
    cataloguetest::client login(const std::string& user, const std::string& pw, const std::string& db) const
    {
        return cataloguetest::client(new odb("127.0.0.1", int(_port), database_name(db), user_id(user), password(pw)));
    }
    void connect_root()
    {
        ASSERT_NO_THROW(_root = login("root", "toor", database_name::server.text()));
    }
    // Reads the catalogue as root, edits it and commits, as the shell's
    // catalogue commands do.
    void edit_catalogue(const std::function<void(ServerDefinition&, odb&)>& edit)
    {
        ASSERT_TRUE(cataloguetest::edit_catalogue(*_root, edit)) << "the catalogue could not be read";
    }

    // With TREL_RIGHTS_TRACE set, each step is printed.
    void note(const std::string& what) const
    {
        if (std::getenv("TREL_RIGHTS_TRACE"))
            std::cout << "seed " << _seed << ": " << what << std::endl;
    }

    // ---- random choices ----
    std::size_t pick(std::size_t n) { return std::size_t(_random() % n); }
    template <class T>
    std::optional<int> any_of(const std::map<int, T>& items, int except = 0)
    {
        std::vector<int> ids;
        for (const auto& [id, item] : items)
            if (id != except)
                ids.push_back(id);
        if (ids.empty())
            return std::nullopt;
        return ids[pick(ids.size())];
    }
    // A name of the pool that no item holds now, or none.
    template <class T>
    std::optional<std::string> free_name(const std::map<int, T>& items, const char* prefix, int pool)
    {
        std::vector<std::string> free;
        for (int i = 0; i < pool; ++i)
            if (!model::named(items, prefix + std::to_string(i)))
                free.push_back(prefix + std::to_string(i));
        if (free.empty())
            return std::nullopt;
        return free[pick(free.size())];
    }
    std::string any_password() { return pick(2) ? "p1" : "p2"; }
    std::optional<int> any_group() { return any_of(_model.groups, _root_group); }

    // ---- catalogue changes, made by root ----
    void add_user(const std::string& name)
    {
        model& m = _model;
        model::user u{name, any_password(), {}};
        std::vector<group_id> groups;
        if (const auto g = any_group(); g && pick(4) != 0) {
            u.groups.insert(*g);
            groups.emplace_back(m.groups.at(*g).name);
        }
        note("add user " + u.name + (groups.empty() ? "" : " in " + groups.front().text()));
        ASSERT_NO_THROW(_root->create_user(user_id(u.name), password(u.password), groups, ""));
        m.users[m.make()] = u;
    }
    void drop_user(int u)
    {
        model& m = _model;
        const std::string name = m.users.at(u).name;
        note("drop user " + name);
        edit_catalogue([&](ServerDefinition& def, odb& db) {
            ref<DBUser> detached = def.users.at(user_id(name));
            detached.ptr_t();
            def.users.erase(user_id(name));
            db.updated(&def);
            db.commit_all();
            detached.free();
        });
        m.users.erase(u);
    }
    void rename_user(int u, const std::string& to)
    {
        model& m = _model;
        const std::string from = m.users.at(u).name;
        note("rename user " + from + " to " + to);
        edit_catalogue([&](ServerDefinition& def, odb& db) {
            const auto entry = def.users.find(user_id(from));
            DBUser* user = entry->second.ptr_t();
            user->id(user_id(to));
            ref<DBUser> same = entry->second;
            def.users.erase(entry);
            def.users.emplace(user_id(to), same);
            db.updated(&def);
            db.updated(user);
        });
        m.users.at(u).name = to;
    }

    void change_catalogue(std::size_t which)
    {
        model& m = _model;
        switch (which) {
        case 0: { // add a user
            if (const auto name = free_name(m.users, "u", 4))
                add_user(*name);
            return;
        }
        case 1: { // drop a user
            if (const auto u = any_of(m.users))
                drop_user(*u);
            return;
        }
        case 2: { // rename a user
            const auto u = any_of(m.users);
            const auto to = free_name(m.users, "u", 4);
            if (u && to)
                rename_user(*u, *to);
            return;
        }
        case 13: { // drop a user, and make another under its name
            const auto u = any_of(m.users);
            if (!u)
                return;
            const std::string name = m.users.at(*u).name;
            ASSERT_NO_FATAL_FAILURE(drop_user(*u));
            add_user(name);
            return;
        }
        case 14: { // rename a user, and make another under its old name
            const auto u = any_of(m.users);
            const auto to = free_name(m.users, "u", 4);
            if (!u || !to)
                return;
            const std::string name = m.users.at(*u).name;
            ASSERT_NO_FATAL_FAILURE(rename_user(*u, *to));
            add_user(name);
            return;
        }
        case 3: { // change a password
            const auto u = any_of(m.users);
            if (!u)
                return;
            const std::string next = any_password();
            note("password of " + m.users.at(*u).name + " now " + next);
            edit_catalogue([&](ServerDefinition& def, odb& db) {
                DBUser* user = def.users.at(user_id(m.users.at(*u).name)).ptr_t();
                user->password(password(next));
                db.updated(user);
            });
            m.users.at(*u).password = next;
            return;
        }
        case 4:
        case 5: { // a user into a group, or out of one
            const auto u = any_of(m.users);
            const auto g = any_group();
            if (!u || !g)
                return;
            const bool into = pick(2) == 0;
            note(m.users.at(*u).name + (into ? " into " : " out of ") + m.groups.at(*g).name);
            const std::vector<group_id> one{group_id(m.groups.at(*g).name)};
            ASSERT_NO_THROW(_root->user_groups(user_id(m.users.at(*u).name), into ? one : std::vector<group_id>{},
                                               into ? std::vector<group_id>{} : one));
            if (into)
                m.users.at(*u).groups.insert(*g);
            else
                m.users.at(*u).groups.erase(*g);
            return;
        }
        case 6: { // add a group
            const auto name = free_name(m.groups, "g", 3);
            if (!name)
                return;
            note("add group " + *name);
            ASSERT_NO_THROW(_root->create_group(group_id(*name), ""));
            m.groups[m.make()] = {*name};
            return;
        }
        case 7: { // drop a group
            const auto g = any_group();
            if (!g)
                return;
            const std::string name = m.groups.at(*g).name;
            note("drop group " + name);
            edit_catalogue([&](ServerDefinition& def, odb& db) {
                const obj_id group = def.groups.at(group_id(name)).object_id();
                for (auto& [n, entry] : def.models)
                    if (auto* database = entry.ptr_t()) {
                        take_group_out(database->groups(), group);
                        db.updated(database);
                    }
                for (auto& [n, entry] : def.users)
                    if (auto* user = entry.ptr_t()) {
                        take_group_out(user->groups(), group);
                        db.updated(user);
                    }
                ref<DBGroup> detached = def.groups.at(group_id(name));
                detached.ptr_t();
                def.groups.erase(group_id(name));
                db.updated(&def);
                db.commit_all();
                detached.free();
            });
            m.groups.erase(*g);
            for (auto& [id, u] : m.users)
                u.groups.erase(*g);
            for (auto& [id, d] : m.databases)
                d.groups.erase(*g);
            m.server_groups.erase(*g);
            return;
        }
        case 8: { // rename a group
            const auto g = any_group();
            const auto to = free_name(m.groups, "g", 3);
            if (!g || !to)
                return;
            const std::string from = m.groups.at(*g).name;
            note("rename group " + from + " to " + *to);
            edit_catalogue([&](ServerDefinition& def, odb& db) {
                const auto entry = def.groups.find(group_id(from));
                DBGroup* group = entry->second.ptr_t();
                group->id(group_id(*to));
                ref<DBGroup> same = entry->second;
                def.groups.erase(entry);
                def.groups.emplace(group_id(*to), same);
                db.updated(&def);
                db.updated(group);
            });
            m.groups.at(*g).name = *to;
            return;
        }
        case 9:
        case 10: { // a database's right given to a group, or taken
            const auto g = any_group();
            if (!g)
                return;
            // 0: the server's own database.
            std::vector<int> databases{0};
            for (const auto& [id, d] : m.databases)
                databases.push_back(id);
            const int d = databases[pick(databases.size())];
            const bool give = pick(2) == 0;
            const std::string name = d == 0 ? database_name::server.text() : m.databases.at(d).name;
            const std::string group = m.groups.at(*g).name;
            note(std::string(give ? "give " : "take ") + name + " from/to " + group);
            edit_catalogue([&](ServerDefinition& def, odb& db) {
                auto* database = def.models.at(database_name(name)).ptr_t();
                if (give)
                    insert_group(database->groups(), def.groups.at(group_id(group)));
                else
                    take_group_out(database->groups(), def.groups.at(group_id(group)).object_id());
                db.updated(database);
            });
            std::set<int>& groups = d == 0 ? m.server_groups : m.databases.at(d).groups;
            if (give)
                groups.insert(*g);
            else
                groups.erase(*g);
            return;
        }
        case 11: { // drop a database
            const auto d = any_of(m.databases);
            if (!d)
                return;
            const std::string name = m.databases.at(*d).name;
            note("drop database " + name);
            edit_catalogue([&](ServerDefinition& def, odb& db) {
                ref<ServerDefinition::DatabaseDefinition> detached = def.models.at(database_name(name));
                detached.ptr_t();
                def.models.erase(database_name(name));
                db.updated(&def);
                db.commit_all();
                auto* dropped = static_cast<ServerDefinition::DatabaseDefinition*>(detached.ptr_n());
                dropped->disown_active(def.server_cache_management.get());
                dropped->disown_active(def.default_cache_management);
                detached.free();
            });
            m.databases.erase(*d);
            return;
        }
        default: { // make a database, perhaps under a dropped one's name
            const auto name = free_name(m.databases, "d", 2);
            if (!name)
                return;
            model::database d{*name, {_root_group}};
            std::vector<group_id> groups{group_id("root")};
            if (const auto g = any_group(); g && pick(4) != 0) {
                d.groups.insert(*g);
                groups.emplace_back(m.groups.at(*g).name);
            }
            note("make database " + *name + " for " + groups.back().text());
            ASSERT_NO_THROW(_root->create_database(database_name(*name), groups, "", ""));
            // Objects to find, count and fetch.
            ASSERT_NO_THROW({
                auto writer = login("root", "toor", *name);
                cataloguetest::commit_chain(*writer, "chain", cataloguetest::sample_chain());
            });
            m.databases[m.make()] = d;
            return;
        }
        }
    }

    // ---- sessions ----
    void open()
    {
        if (_sessions.size() >= 6)
            return;
        const model& m = _model;
        // Mostly a user there is, with its password, on a database it may
        // use; now and then any name, password and database.
        const auto there = any_of(m.users);
        const bool likely = there && pick(5) != 0;
        const std::string name = likely ? m.users.at(*there).name : "u" + std::to_string(pick(4));
        const auto u = model::named(m.users, name);
        const std::string pw = u && pick(5) != 0 ? m.users.at(*u).password : any_password();
        std::vector<std::string> usable;
        if (u) {
            if (model::share(m.users.at(*u).groups, m.server_groups))
                usable.push_back(database_name::server.text());
            for (const auto& [id, d] : m.databases)
                if (model::share(m.users.at(*u).groups, d.groups))
                    usable.push_back(d.name);
        }
        const std::string db = likely && !usable.empty() && pick(4) != 0 ? usable[pick(usable.size())]
                               : pick(3) == 0                           ? database_name::server.text()
                                                                        : "d" + std::to_string(pick(2));
        const bool on_server = db == database_name::server.text();
        const auto d = on_server ? std::optional<int>(0) : model::named(m.databases, db);
        answer expected = answer::served;
        if (!u || m.users.at(*u).password != pw)
            expected = answer::login_refused;
        else if (!d || !model::share(m.users.at(*u).groups, on_server ? m.server_groups : m.databases.at(*d).groups))
            expected = answer::connect_refused;
        SCOPED_TRACE("login as " + name + " to " + db);
        cataloguetest::client opened;
        const outcome o = outcome_of([&] { opened = login(name, pw, db); });
        note("open as " + name + "/" + pw + " on " + db + ": " + to_string(o.got));
        ASSERT_EQ(to_string(o.got), to_string(expected)) << o.words;
        ++_answers[std::string("open: ") + to_string(expected)];
        if (expected == answer::served) {
            // Defined while the user may: a commit's class is defined on its
            // first commit otherwise, and a refusal of that definition leaves
            // the connection open, where a refusal of the commit closes it.
            if (*d != 0) {
                ASSERT_NO_THROW(opened->define(chain_part::kmv_class));
            }
            _sessions.push_back({std::move(opened), *u, *d, pw, name, name});
        }
    }

    void request()
    {
        open_session& s = _sessions[pick(_sessions.size())];
        const bool on_database = s.database != 0;
        const int choice = int(pick(on_database ? 8 : 2));
        const kind k = choice < 6 && on_database ? database_kinds[choice]
                                                 : (pick(6) == 0 ? kind::stop : kind::admin_request);
        const model& m = _model;
        // What the model answers.
        answer expected = answer::served;
        const bool user_there = m.users.contains(s.user);
        if (s.lost) {
            expected = answer::connection_lost;
        } else if (s.ended || !user_there) {
            expected = answer::session_ended;
        } else if (s.logs_in_again && m.users.at(s.user).password != s.password) {
            // A password changed since the login holds for new connections.
            expected = answer::connection_lost;
        } else if (k == kind::admin_request || k == kind::stop) {
            if (!m.administers(s.user))
                expected = answer::access_refused;
            else if (k == kind::admin_request && on_database)
                expected = answer::not_on_server;
        } else if (!m.databases.contains(s.database)) {
            expected = answer::database_dropped;
        } else if (!model::share(m.users.at(s.user).groups, m.databases.at(s.database).groups)) {
            expected = answer::access_refused;
        }
        const std::string made = "made" + std::to_string(++_requests);
        SCOPED_TRACE(std::string(to_string(k)) + " by " + (user_there ? m.users.at(s.user).name : s.known_name) +
                     " on " + (on_database ? "a database" : "the server's"));
        odb& db = *s.db;
        const outcome o = outcome_of([&] { run(k, db, made); });
        note(std::string(to_string(k)) + " in session " + std::to_string(&s - _sessions.data()) + ": " +
             to_string(o.got) + " " + o.words);
        if (k == kind::stop && expected == answer::served) {
            // The reply may or may not arrive before the connection ends;
            // the server stops either way.
            EXPECT_TRUE(o.got == answer::served || o.got == answer::other) << to_string(o.got) << ": " << o.words;
            ++_answers["stop: served"];
            restart();
            return;
        }
        ASSERT_EQ(to_string(o.got), to_string(expected)) << o.words;
        ++_answers[std::string(to_string(k)) + ": " + to_string(expected)];
        // The words name what happened, and the user by its name now.
        switch (expected) {
        case answer::access_refused:
            EXPECT_TRUE(holds(o.words, "'" + m.users.at(s.user).name + "'")) << o.words;
            EXPECT_TRUE(holds(o.words, on_database && k != kind::admin_request && k != kind::stop
                                           ? "'" + m.databases.at(s.database).name + "'"
                                           : std::string("administer")))
                << o.words;
            break;
        case answer::session_ended:
            // By the name the user had at the session's last request, or
            // at its login (a new connection logs in with that).
            EXPECT_TRUE(holds(o.words, "'" + s.known_name + "' was dropped") ||
                        holds(o.words, "'" + s.login_name + "' was dropped"))
                << o.words;
            s.ended = true;
            break;
        case answer::database_dropped:
            EXPECT_TRUE(holds(o.words, "was dropped")) << o.words;
            break;
        case answer::connection_lost:
            if (!s.lost) {
                EXPECT_TRUE(holds(o.words, "password changed")) << o.words;
            }
            s.lost = true;
            break;
        default:
            break;
        }
        // A commit refused leaves its records unread: the connection ends.
        s.logs_in_again = k == kind::commit && (expected == answer::access_refused ||
                                                  expected == answer::database_dropped);
        if (user_there)
            s.known_name = m.users.at(s.user).name;
        if (k == kind::admin_request && expected == answer::served)
            _model.groups[_model.make()] = {made};
    }

    static void run(kind k, odb& db, const std::string& made)
    {
        const auto select = [&](std::uint32_t batch) {
            std::vector<chain_part*> found;
            const obj_ref target(&cls_reg::get_cls_base<std::vector<chain_part*>>(), &found);
            db.query(target, "select<" + chain_class() + ">()", fetch_options(batch));
        };
        switch (k) {
        case kind::count:
            db.count(chain_class());
            return;
        case kind::select:
            select(0);
            return;
        case kind::fetch: {
            select(1);
            std::vector<chain_part*> found;
            const obj_ref target(&cls_reg::get_cls_base<std::vector<chain_part*>>(), &found);
            db.fetch(target, fetch_options(1));
            return;
        }
        case kind::commit:
            db.commit(obj_ref(chain_part::kmv_class, new chain_part{made, 1}));
            return;
        case kind::name_list:
            db.objectmodel().client_if().object_names();
            return;
        case kind::queue: {
            // A queue handle is the connection's: opened each time.
            trel::queue& jobs = db.queue(queue_id("jobs"));
            jobs.open(queue_id("jobs"));
            jobs.push(obj_ref(chain_part::kmv_class, new chain_part{made, 2}));
            return;
        }
        case kind::admin_request:
            db.create_group(group_id(made), "");
            return;
        case kind::stop:
            db.stop_server();
            return;
        }
    }

    // After a stop that was served: the server stops, and is started again
    // with nobody connected.
    void restart()
    {
        ASSERT_TRUE(eventually([&] { return _server->stopped(); }));
        _sessions.clear();
        _root.reset();
        servertest::stop_server(_server, _accept);
        start();
        ASSERT_NO_FATAL_FAILURE(connect_root());
    }

    std::mt19937_64 _random;
    const std::uint64_t _steps;
    const std::uint64_t _seed;
    testkit::temp_dir _dir;
    long _port = 0;
    std::unique_ptr<DatabaseServer> _server;
    std::thread _accept;
    cataloguetest::client _root;
    model _model;
    int _root_group = 0;
    std::vector<open_session> _sessions;
    int _requests = 0;

public:
    // How often each request met each answer.
    std::map<std::string, int> _answers;
};

TEST(RightsModel, EveryAnswerIsTheOneTheCatalogueGivesTheUserWhoLoggedIn)
{
    const std::uint64_t seeds = from_environment("TREL_RIGHTS_SEEDS", 3);
    const std::uint64_t steps = from_environment("TREL_RIGHTS_STEPS", 60);
    const std::uint64_t first = from_environment(
        "TREL_RIGHTS_FIRST_SEED", std::uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) % 1000000);
    std::cout << "rights model: seeds " << first << " to " << first + seeds - 1 << ", " << steps
              << " steps each (TREL_RIGHTS_FIRST_SEED=" << first << " TREL_RIGHTS_SEEDS=" << seeds
              << " TREL_RIGHTS_STEPS=" << steps << " repeats them)" << std::endl;
    std::map<std::string, int> answers;
    for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
        rights_sequence sequence(seed, steps);
        sequence.run();
        for (const auto& [what, n] : sequence._answers)
            answers[what] += n;
        if (::testing::Test::HasFailure()) {
            std::cout << "rights model: seed " << seed
                      << " failed (TREL_RIGHTS_FIRST_SEED=" << seed << " TREL_RIGHTS_SEEDS=1 replays it)" << std::endl;
            return;
        }
    }
    std::string met;
    for (const auto& [what, n] : answers)
        met += (met.empty() ? "" : ", ") + what + " " + std::to_string(n);
    std::cout << "rights model: answers met: " << met << std::endl;
}

} // namespace rights_model_test
