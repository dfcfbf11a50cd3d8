// The administration requests over loopback TCP against a database server
// with its catalogue in a temporary directory: users and groups, password
// changes, databases made and (never) dropped, and the database and server
// properties. Each request is refused before it changes anything when the
// session may not make it.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/DBGroup.h"
#include "catalogue/DBUser.h"
#include "catalogue/ServerDefinition.h"
#include "catalogue/db_property.h"
#include "catalogue/password.h"
#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutput.h"
#include "error/VersionInfo.h"
#include "error/exception_odb_base.h"
#include "platform/directory.h"
#include "platform/streamtools/socket_exceptions.h"
#include "protocol/admin/CmdChangeUserPwd.h"
#include "protocol/session/CmdConnect.h"
#include "protocol/admin/CmdCreateDatabase.h"
#include "protocol/admin/CmdCreateGroup.h"
#include "protocol/session/CmdCreateSession.h"
#include "protocol/admin/CmdCreateUser.h"
#include "protocol/admin/CmdDropDatabase.h"
#include "protocol/admin/CmdGetDatabaseProperty.h"
#include "protocol/admin/CmdGetProperty.h"
#include "protocol/admin/CmdGetServerProperty.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/admin/CmdSetDatabaseProperty.h"
#include "protocol/admin/CmdSetProperty.h"
#include "protocol/admin/CmdSetServerProperty.h"
#include "protocol/admin/CmdUserGroups.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/admin/ResponseProperty.h"
#include "protocol/ResponseSuccess.h"
#include "server/DOMServerFactory.h"
#include "server/DatabaseServer.h"
#include "store/LockFreeIndex.h"
#include "database/ObjectDB.h"
#include "server/tests/catalogue_server_support.h"
#include "server/tests/database_server_start.h"
#include "server/tests/loop_test_support.h"
#include "testing/temp_dir.h"

namespace admin_requests_test {

using namespace trel;
using strings = std::vector<std::string>;

// The texts of a set of names, which print readably.
template <class NAME>
std::set<std::string> texts(const std::set<NAME>& names)
{
    std::set<std::string> out;
    for (const NAME& n : names)
        out.insert(n.text());
    return out;
}

// Order and repeats are kept, so a test can put the same name into a request twice.
std::vector<group_id> gids(const strings& names)
{
    std::vector<group_id> out;
    for (const std::string& n : names)
        out.emplace_back(n);
    return out;
}

// One connection that made a session, logged in (unless the user is empty)
// and connected (unless the database is empty), sending requests as the
// client library does.
class wire_client {
public:
    // The session is made first because the login and the connect both have to name it. Only a
    // missing reply to that first request throws; a refused login or connect just leaves its flag
    // false, which lets tests check refusals through the flags.
    wire_client(long port, const std::string& user, const std::string& pw, const std::string& db) : _raw(port)
    {
        const auto made = _raw.exchange(CmdCreateSession());
        if (!made)
            throw std::runtime_error("no session");
        session = looptest::named(*made);
        if (!user.empty())
            logged_in = outcome(CmdLogin(session, user_id(user), password(pw))) == "success";
        // Sent whatever the login gave, so a client with a wrong password and a database name
        // still asks to connect.
        if (!db.empty())
            connected = outcome(CmdConnect(session, database_name(db))) == "success";
    }

    std::unique_ptr<ResponseSessionBase> exchange(const Cmd& request) { return _raw.exchange(request); }

    // "success", "failed", "raised <class of the carried exception>" or
    // "none" (no reply).
    std::string outcome(const Cmd& request)
    {
        const auto reply = exchange(request);
        if (!reply)
            return "none";
        if (dynamic_cast<const ResponseSuccess*>(reply.get()))
            return "success";
        // The class is looked up from the carried object's runtime type, so an expected text names
        // the concrete exception with its namespace, as in "raised trel::exception_name_taken". A
        // reply that carries no exception reads "raised nothing".
        if (const auto* raised = dynamic_cast<const ResponseFailedException*>(reply.get()))
            return "raised " + (raised->carried()
                                    ? exception_odb_base::kmv_class.get_concrete_type(raised->carried()).clsid().text()
                                    : std::string("nothing"));
        return "failed";
    }

    // The value of a property reply, null for any other reply.
    std::unique_ptr<db_property> property(const Cmd& request)
    {
        auto reply = exchange(request);
        // A missing reply ends in null as well, since a dynamic_cast of a null pointer yields
        // null.
        auto* answer = dynamic_cast<ResponseProperty*>(reply.get());
        return answer ? answer->value() : nullptr;
    }

    // Taken from the reply to CmdCreateSession. Tests pass it to the requests they build, and also
    // use one client's session in another client's request to provoke a refusal.
    ref<DBSession> session;
    // This flag and the next record how the constructor's requests went; later requests do not
    // update them.
    bool logged_in = false;
    bool connected = false;

private:
    looptest::raw_client _raw;
};

// The messages of the info and error categories while the object lives.
class recorded_lines : public LogOutput {
public:
    recorded_lines()
    {
        // The destructor walks the channels in this same order and pairs them with the saved
        // switches by position: _was[0] belongs to info, _was[1] to error. A channel added to one
        // list has to be added to the other at the same place.
        for (Log* log : {&Log::info, &Log::error}) {
            _was.push_back(log->enabled());
            log->enabled(true);
            log->add_output(this);
        }
    }
    ~recorded_lines() override
    {
        std::size_t i = 0;
        for (Log* log : {&Log::info, &Log::error}) {
            // The channels were given a plain pointer to this object, so it has to be taken off
            // both of them before its members are destroyed.
            log->remove_output(this);
            log->enabled(_was[i++]);
        }
    }
    void output(const LogEntry& e) override
    {
        // The server runs in the test's own process, with a thread beside the test's, so a line
        // can arrive while the test is searching. Writer and reader therefore take the same lock.
        std::lock_guard lock(_mutex);
        _lines.push_back(e.message());
    }
    // Whether the lines appear in this order (others may come between).
    bool in_order(const strings& expected) const
    {
        // Each line is sought from just behind the match before it, so a line that is expected
        // twice has to be logged twice. With the log A, B, A the list {A, A} is found and {B, B}
        // is not. An empty list is true.
        std::lock_guard lock(_mutex);
        auto at = _lines.begin();
        for (const std::string& line : expected) {
            at = std::find(at, _lines.end(), line);
            if (at == _lines.end())
                return false;
            // Steps past the match; without this a repeated expected line would match the same
            // entry again.
            ++at;
        }
        return true;
    }
    bool has(const std::string& line) const { return in_order({line}); }

private:
    // Mutable because the const search has to lock it too.
    mutable std::mutex _mutex;
    strings _lines;
    std::vector<bool> _was;
};

// The six log switches as they were, given back when the object goes.
class kept_log_switches {
public:
    // The destructor also runs when a failed ASSERT returns from the test early, so later tests in
    // the same process find the switches as they were.
    kept_log_switches() : _was(server_logs::read_log_switches()) {}
    ~kept_log_switches() { _was.write_log_switches(); }

private:
    server_logs _was;
};

// GoogleTest makes a new fixture object for each test, so each one starts with its own temporary
// directory, catalogue and running server. The helpers that read the catalogue ask the server
// object directly, while the clients from as() and root() go over the wire; tests compare the two
// to see what a request really changed.
class AdminRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        DOMServerFactory::create_server(dir / "server");
        start();
        // The password is set on a running server, which is then started again. The tests' root
        // logins thus depend on the stored password and not on one held in memory.
        server->set_root_password(password("toor"));
        stop();
        start();
    }
    void TearDown() override { stop(); }

    void start()
    {
        // The server and database directories both lie in the fixture's temporary directory, so a
        // second start finds the catalogue and databases that the run before left behind.
        servertest::start_server<DatabaseServer>(server, accept, port, [&](long p) {
            return std::make_unique<DatabaseServer>("127.0.0.1", p, directory(dir / "server"),
                                                          directory(databases_dir()),
                                                          std::set<DatabaseServer::startup_options>());
        });
    }
    void stop()
    {
        servertest::stop_server(server, accept);
    }
    // Whatever was held only in memory is gone afterwards, so a check made after this call proves
    // that a change was stored. Pointers and references into the old server end here, and clients
    // made before belong to the stopped server, so tests make new ones.
    void restart()
    {
        stop();
        start();
    }

    std::string databases_dir() const { return dir / "databases"; }
    // The default is the server's own database, where the administration requests have to come
    // from. A refused login or connect is no error here: the client is returned with its flags
    // false. An empty database name gives a session that is connected nowhere.
    std::unique_ptr<wire_client> as(const std::string& user, const std::string& pw,
                                    const std::string& db = "trel::server")
    {
        return std::make_unique<wire_client>(port, user, pw, db);
    }
    std::unique_ptr<wire_client> root(const std::string& db = "trel::server") { return as("root", "toor", db); }

    // The ids of the user's groups; empty for an unknown user.
    std::set<std::string> groups_of(const std::string& user)
    {
        // Held for the whole walk, because a request handled at the same time could change the
        // user and its groups.
        std::lock_guard lock(server->server_mutex());
        std::set<std::string> out;
        if (const DBUser* u = server->get_user(user_id(user)))
            for (const ref<DBGroup>& g : u->groups())
                out.insert(g.ptr_t() ? g.ptr_t()->id().text() : "?");
        return out;
    }
    std::set<std::string> groups_of_database(const std::string& name)
    {
        // Takes the lock as groups_of does; an unknown database gives an empty set.
        std::lock_guard lock(server->server_mutex());
        std::set<std::string> out;
        if (const auto* def = server->get_domdef(database_name(name)))
            for (const ref<DBGroup>& g : def->groups())
                out.insert(g.ptr_t() ? g.ptr_t()->id().text() : "?");
        return out;
    }
    std::string description_of_group(const std::string& group)
    {
        std::lock_guard lock(server->server_mutex());
        const DBGroup* g = server->get_group(group_id(group));
        // A group that was made only because a request named it has an empty description, so a
        // missing group needs a text of its own to be told apart from it.
        return g ? g->description() : "<none>";
    }
    // The number of the server database's last transaction.
    std::uint64_t server_transaction()
    {
        // Two readings tell whether anything was committed between them: equal numbers mean that
        // nothing was stored, even where the names in the catalogue look the same.
        return server->doms().at(database_name::server)->collect_db_stats()->transaction_number;
    }
    std::size_t database_directories() const
    {
        return std::size_t(std::distance(std::filesystem::directory_iterator(databases_dir()), {}));
    }

    // Group g; user u (password "pw", groups g, description "you"); database
    // "lab" of group g and database "shop" of group root.
    void stock()
    {
        // The group is made on its own first, because a request that names a missing group makes
        // it with an empty description, and the tests look for "gee". The user shares g with lab
        // but has no group in common with shop or the server's own database, so one user serves
        // for allowed and for refused access.
        auto admin = root();
        ASSERT_EQ(admin->outcome(CmdCreateGroup(admin->session, group_id("g"), "gee")), "success");
        ASSERT_EQ(admin->outcome(CmdCreateUser(admin->session, user_id("u"), password("pw"), gids({"g"}), "you")),
                  "success");
        ASSERT_EQ(admin->outcome(CmdCreateDatabase(admin->session, database_name("lab"), gids({"g"}), "", "")),
                  "success");
        ASSERT_EQ(admin->outcome(CmdCreateDatabase(admin->session, database_name("shop"), gids({"root"}), "", "")),
                  "success");
    }

    // Declared first and therefore destroyed last, after the server that works inside it.
    testkit::temp_dir dir;
    long port = 0;
    std::unique_ptr<DatabaseServer> server;
    // A std::thread that is still joinable when it is destroyed ends the process, so stop() has to
    // have finished with it before the fixture goes.
    std::thread accept;
};

TEST_F(AdminRequests, UsersAndGroupsMadeByAnAdministratorAreStoredTogether)
{
    auto admin = root();
    ASSERT_TRUE(admin->connected);
    EXPECT_EQ(admin->outcome(CmdCreateGroup(admin->session, group_id("g"), "gee")), "success");
    EXPECT_EQ(description_of_group("g"), "gee");

    // h does not exist: it is made with the user, in the same transaction.
    const std::uint64_t before = server_transaction();
    // The repeated g must not count twice. The exact step of one transaction shows that the user
    // and the new group h were committed together; two commits could leave one stored without the
    // other.
    EXPECT_EQ(admin->outcome(CmdCreateUser(admin->session, user_id("u"), password("pw"), gids({"g", "h", "g"}), "you")),
              "success");
    EXPECT_EQ(server_transaction(), before + 1);
    EXPECT_EQ(description_of_group("h"), "");
    EXPECT_EQ(groups_of("u"), (std::set<std::string>{"g", "h"}));
    EXPECT_EQ(server->get_user(user_id("u"))->description(), "you");
    EXPECT_EQ(admin->outcome(CmdCreateDatabase(admin->session, database_name("lab"), gids({"g"}), "", "")), "success");
    // The user will be in g and h only, so this database, which has just the group root, must stay
    // closed to it after the restart.
    EXPECT_EQ(admin->outcome(CmdCreateDatabase(admin->session, database_name("vault"), gids({"root"}), "", "")),
              "success");
    admin.reset();

    restart();
    EXPECT_EQ(texts(server->groups()), (std::set<std::string>{"g", "h", "root"}));
    EXPECT_EQ(groups_of("u"), (std::set<std::string>{"g", "h"}));
    EXPECT_TRUE(as("u", "pw", "lab")->connected);
    // No group shared with these, and a wrong password gets nowhere.
    EXPECT_FALSE(as("u", "pw", "vault")->connected);
    EXPECT_FALSE(as("u", "pw", "trel::server")->connected);
    EXPECT_FALSE(as("u", "wrong", "")->logged_in);
}

TEST_F(AdminRequests, RefusedUserAndGroupRequestsChangeNothing)
{
    stock();
    // One client for each state a request can come from. The first has every right and the right
    // database, so its refusals come from the names in the request; the others fail because of
    // where or who they are.
    auto on_server = root();
    auto on_shop = root("shop");
    auto nowhere = root("");
    auto member = as("u", "pw", "lab");
    auto anonymous = as("", "", "");
    // Without this check a client that did not reach its state could be refused for another reason
    // than the one its case is about.
    ASSERT_TRUE(on_shop->connected && member->connected && nowhere->logged_in);

    // Snapshots from before the cases; every refused request has to leave the catalogue equal to
    // them.
    const auto users = texts(server->users());
    const auto groups = texts(server->groups());
    const std::uint64_t transaction = server_transaction();

    struct refusal {
        const char* what;
        // Not owned: the clients above outlive the table.
        wire_client* from;
        // Builds the request only when the sender is known, so that each request names the
        // sender's own session and is not refused for naming a foreign one.
        std::function<std::unique_ptr<Cmd>(const ref<DBSession>&)> request;
        // A name taken and a right missing are said; the rest is a plain
        // refusal.
        const char* answer = "failed";
    };
    // Copies its arguments, because the inner function is called after this one has returned; here
    // groups is the parameter and not the snapshot. The password "other" and the description
    // "again" differ from those stock() gave, so a request that overwrote the user would be
    // noticed by the checks after the loop.
    const auto user_named = [](const char* name, strings groups) {
        return [=](const ref<DBSession>& s) {
            return std::make_unique<CmdCreateUser>(s, user_id(name), password("other"), gids(groups), "again");
        };
    };
    const auto group_named = [](const char* name) {
        return [=](const ref<DBSession>& s) { return std::make_unique<CmdCreateGroup>(s, group_id(name), "again"); };
    };
    const auto user_groups = [](const char* name, strings add, strings remove) {
        return [=](const ref<DBSession>& s) {
            return std::make_unique<CmdUserGroups>(s, user_id(name), gids(add), gids(remove));
        };
    };
    // The cases that would make something ask for names not in the catalogue, v or new1, so a part
    // carried out before the refusal shows in the snapshots. For "existing user" the new group is
    // the telling part: u is there already, but new1 must not appear.
    const std::vector<refusal> cases{
        {"existing user", on_server.get(), user_named("u", {"new1"}), "raised trel::exception_name_taken"},
        {"existing group", on_server.get(), group_named("g"), "raised trel::exception_name_taken"},
        {"user groups of an unknown user", on_server.get(), user_groups("ghost", {"new1"}, {})},
        {"user from a user database", on_shop.get(), user_named("v", {"new1"})},
        {"group from a user database", on_shop.get(), group_named("new1")},
        {"user groups from a user database", on_shop.get(), user_groups("u", {"new1"}, {"g"})},
        {"user, connected nowhere", nowhere.get(), user_named("v", {"new1"})},
        {"group, connected nowhere", nowhere.get(), group_named("new1")},
        {"user groups, connected nowhere", nowhere.get(), user_groups("u", {"new1"}, {"g"})},
        {"user by a non-administrator", member.get(), user_named("v", {"new1"}), "raised trel::exception_access_refused"},
        {"group by a non-administrator", member.get(), group_named("new1"), "raised trel::exception_access_refused"},
        {"user groups by a non-administrator", member.get(), user_groups("u", {"new1"}, {"g"}),
         "raised trel::exception_access_refused"},
        {"user, not logged in", anonymous.get(), user_named("v", {"new1"})},
        {"user groups, not logged in", anonymous.get(), user_groups("u", {"new1"}, {"g"})},
    };
    // Compared after each case and not once at the end, so that a failure names the request that
    // caused it.
    for (const refusal& c : cases) {
        EXPECT_EQ(c.from->outcome(*c.request(c.from->session)), c.answer) << c.what;
        EXPECT_EQ(texts(server->users()), users) << c.what;
        EXPECT_EQ(texts(server->groups()), groups) << c.what;
        EXPECT_EQ(groups_of("u"), std::set<std::string>{"g"}) << c.what;
    }
    EXPECT_EQ(description_of_group("g"), "gee");
    EXPECT_EQ(server->get_user(user_id("u"))->description(), "you");
    // Catches a commit that left the names as they were.
    EXPECT_EQ(server_transaction(), transaction);
    // The user's password is the first one still.
    EXPECT_TRUE(as("u", "pw", "")->logged_in);
    // "other" is the password that the refused "existing user" request carried.
    EXPECT_FALSE(as("u", "other", "")->logged_in);
}

TEST_F(AdminRequests, UserGroupsAddsFirstThenRemoves)
{
    stock();
    auto admin = root();
    struct change {
        const char* what;
        strings add, remove;
        std::set<std::string> after;
        std::set<std::string> groups_after;
        // Whether the request is expected to commit a transaction.
        bool stores;
    };
    // Each case starts where the one before ended: u in g; groups g, root.
    const std::vector<change> cases{
        {"nothing to do", {}, {}, {"g"}, {"g", "root"}, false},
        {"missing group taken away", {}, {"nowhere"}, {"g"}, {"g", "root"}, false},
        {"group the user has added", {"g"}, {}, {"g"}, {"g", "root"}, false},
        {"new group added", {"a"}, {}, {"a", "g"}, {"a", "g", "root"}, true},
        {"new group added and taken away", {"b"}, {"b"}, {"a", "g"}, {"a", "b", "g", "root"}, true},
        {"existing group added and taken away", {"root"}, {"root", "a"}, {"g"}, {"a", "b", "g", "root"}, true},
    };
    for (const change& c : cases) {
        const std::uint64_t before = server_transaction();
        EXPECT_EQ(admin->outcome(CmdUserGroups(admin->session, user_id("u"), gids(c.add), gids(c.remove))), "success")
            << c.what;
        EXPECT_EQ(groups_of("u"), c.after) << c.what;
        EXPECT_EQ(texts(server->groups()), c.groups_after) << c.what;
        // Compares "changed" with "should change", so a needless commit fails the case just as a
        // missing one does.
        EXPECT_EQ(server_transaction() != before, c.stores) << c.what;
    }
    // Membership decides access, and what was stored survives a restart.
    ASSERT_EQ(admin->outcome(CmdUserGroups(admin->session, user_id("u"), {}, gids({"g"}))), "success");
    EXPECT_FALSE(as("u", "pw", "lab")->connected);
    admin.reset();
    restart();
    // groups_of gives an empty set for an unknown user too. The request below settles it: for an
    // unknown user it would be refused, so its success shows that u itself was kept.
    EXPECT_EQ(groups_of("u"), std::set<std::string>{});
    admin = root();
    ASSERT_EQ(admin->outcome(CmdUserGroups(admin->session, user_id("u"), gids({"g"}), {})), "success");
    EXPECT_TRUE(as("u", "pw", "lab")->connected);
}

// Administrators on several connections at once, each making users that
// name shared groups: every user and group is stored once.
TEST_F(AdminRequests, ConcurrentAdministratorsLoseNothing)
{
    constexpr int connections = 4;
    constexpr int users_each = 4;
    std::vector<std::thread> threads;
    // Sized before the threads start, since growing it while they write would move the elements.
    // Each thread writes only its own slots, c * users_each + i, so the third user of the last
    // connection goes to 3 * 4 + 2 = 14 and no lock is needed.
    std::vector<std::string> outcomes(connections * users_each);
    for (int c = 0; c < connections; ++c)
        threads.emplace_back([&, c] {
            // Each thread opens its own connection and session, which makes the requests really
            // compete in the server.
            auto admin = root();
            for (int i = 0; i < users_each; ++i) {
                const std::string name = "user" + std::to_string(c) + "_" + std::to_string(i);
                // The group depends on i alone, so all four connections name shared0 to shared3
                // and race to make them. A group made twice or lost in that race would upset the
                // counts after the restart.
                outcomes[std::size_t(c * users_each + i)] = admin->outcome(CmdCreateUser(
                    admin->session, user_id(name), password(name), gids({"shared" + std::to_string(i)}), ""));
            }
        });
    // All threads have to be done before their outcomes are read.
    for (std::thread& t : threads)
        t.join();
    for (const std::string& o : outcomes)
        EXPECT_EQ(o, "success");
    restart();
    // Four connections with four users each make 16, and root is the one more: 17.
    EXPECT_EQ(server->users().size(), std::size_t(connections * users_each + 1));
    EXPECT_EQ(texts(server->groups()), (std::set<std::string>{"root", "shared0", "shared1", "shared2", "shared3"}));
    // By the naming above this is connection 3 with i = 2, hence the group shared2.
    EXPECT_EQ(groups_of("user3_2"), std::set<std::string>{"shared2"});
    EXPECT_TRUE(as("user2_1", "user2_1", "")->logged_in);
}

TEST_F(AdminRequests, PasswordChangeNeedsTheProofAndIsStored)
{
    stock();
    auto own = as("u", "pw", "lab");
    // A second session of the same user. Its purpose is to lend its session to a proof that the
    // first one sends.
    auto other = as("u", "pw", "");
    ASSERT_TRUE(own->connected && other->logged_in);

    struct refusal {
        const char* what;
        wire_client* from;
        // Kept apart from the sender, so that a proof can be made for a session other than the one
        // that sends it.
        ref<DBSession> proof_session;
        const char* current;
        const char* raised;
    };
    auto anonymous = as("", "", "");
    // Each case spoils one thing. The first has the right session with a wrong password and the
    // second the right password with another session, so the proof is shown to depend on both. The
    // third is right in both but comes from a session without a login.
    const std::vector<refusal> cases{
        {"wrong current password", own.get(), own->session, "wrong", "raised trel::exception_serverauth_failed"},
        {"proof made for another session", own.get(), other->session, "pw", "raised trel::exception_serverauth_failed"},
        {"not logged in", anonymous.get(), anonymous->session, "pw", "raised trel::exception_session_not_init"},
    };
    for (const refusal& c : cases)
        EXPECT_EQ(c.from->outcome(CmdChangeUserPwd(c.from->session, SessionPwd(c.proof_session, password(c.current)),
                                                   password("new"))),
                  c.raised)
            << c.what;
    EXPECT_TRUE(as("u", "pw", "")->logged_in);
    // A refused change must not have taken effect either, so the new password is tried as well as
    // the old one.
    EXPECT_FALSE(as("u", "new", "")->logged_in);

    // An empty hash never passes a login: refused with the right proof too,
    // the password kept.
    EXPECT_EQ(own->outcome(CmdChangeUserPwd(own->session, SessionPwd(own->session, password("pw")), password())),
              "raised trel::exception_unknown");
    EXPECT_TRUE(as("u", "pw", "")->logged_in);

    // From a user database, with the right proof.
    EXPECT_EQ(own->outcome(CmdChangeUserPwd(own->session, SessionPwd(own->session, password("pw")), password("new"))),
              "success");
    // Checked before any restart or further change to the catalogue, so this login shows that the
    // change works at once.
    EXPECT_TRUE(as("u", "new", "lab")->connected);
    EXPECT_FALSE(as("u", "pw", "")->logged_in);
    // The server reads its catalogue again after another change: the new
    // password was stored, not only set in memory.
    auto admin = root();
    ASSERT_EQ(admin->outcome(CmdCreateGroup(admin->session, group_id("later"), "")), "success");
    EXPECT_TRUE(as("u", "new", "")->logged_in);
    admin.reset();
    own.reset();
    other.reset();
    anonymous.reset();
    restart();
    EXPECT_TRUE(as("u", "new", "lab")->connected);
    EXPECT_FALSE(as("u", "pw", "")->logged_in);
}

TEST_F(AdminRequests, DatabasesAreMadeInTheServersDirectoryWithTheirGroups)
{
    stock();
    // A client's path that exists, with something in it: neither refused
    // nor touched.
    const std::string elsewhere = dir / "elsewhere";
    // The directory gets exactly one entry, so the later count of one shows that nothing was added
    // to it or removed.
    std::filesystem::create_directories(elsewhere + "/inside");
    const std::string missing = dir / "missing";

    auto admin = root();
    // Later counts are taken relative to this one, which already includes the databases from
    // stock().
    const std::size_t directories = database_directories();
    {
        // Lives only around this request: it keeps the info and error channels switched on and
        // collects their lines until the block ends.
        recorded_lines log;
        // The group fresh is listed twice. The log must show it missing and made the first time
        // and simply found the second time, which proves that a repeat does not make another
        // group.
        EXPECT_EQ(admin->outcome(CmdCreateDatabase(admin->session, database_name("depot"),
                                                   gids({"root", "fresh", "fresh"}), "stock", elsewhere)),
                  "success");
        // The client's path appears in the log but decides nothing; where the database really went
        // is checked below.
        EXPECT_TRUE(log.in_order({"Create object model: depot", " file path: " + elsewhere, " description: stock",
                                  "Created object model: depot", "Found object model: depot", "Looking for: root",
                                  "Found: root", "Looking for: fresh", "Did not find: fresh, creating", "Found: fresh",
                                  "Looking for: fresh", "Found: fresh"}));
        EXPECT_FALSE(log.has("Failed creating object model: depot"));
    }
    const auto* depot = server->get_domdef(database_name("depot"));
    // Stops the test here, because the pointer is followed from the next check on.
    ASSERT_NE(depot, nullptr);
    // Recorded relative to the server directory.
    EXPECT_TRUE(std::regex_match(depot->path(), std::regex("\\.\\./databases/[0-9a-f]{16}"))) << depot->path();
    const std::filesystem::path path(server->database_directory(*depot).str());
    // weakly_canonical resolves links in the path of the temporary directory, so that both sides
    // are compared in the same form.
    EXPECT_EQ(path.parent_path(), std::filesystem::weakly_canonical(databases_dir()));
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("[0-9a-f]{16}"))) << path;
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(depot->description(), "stock");
    EXPECT_EQ(groups_of_database("depot"), (std::set<std::string>{"fresh", "root"}));
    EXPECT_EQ(description_of_group("fresh"), "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere), {}), 1);
    // A path that does not exist is no obstacle either, and it must not be made. The empty group
    // list is accepted too.
    EXPECT_EQ(admin->outcome(CmdCreateDatabase(admin->session, database_name("annex"), {}, "", missing)), "success");
    EXPECT_FALSE(std::filesystem::exists(missing));
    // Two more for depot and annex: one directory for each database and none besides.
    EXPECT_EQ(database_directories(), directories + 2);

    // Refused before anything is made: no directory, definition or group.
    auto on_shop = root("shop");
    auto member = as("u", "pw", "lab");
    auto nowhere = root("");
    struct refusal {
        const char* what;
        wire_client* from;
        const char* name;
        const char* answer;
    };
    // The name other is not defined, so in the cases that use it only the sender can be the
    // reason. The first two come from a client with every right, so there it is the name.
    const std::vector<refusal> cases{
        {"name taken", admin.get(), "depot", "raised trel::exception_name_taken"},
        {"server's own name", admin.get(), "trel::server", "raised trel::exception_name_taken"},
        {"from a user database", on_shop.get(), "other", "failed"},
        {"connected nowhere", nowhere.get(), "other", "failed"},
        {"by a non-administrator", member.get(), "other", "raised trel::exception_access_refused"},
    };
    // Taken after depot, annex and the group fresh were made, so only effects of the refused
    // requests can differ from it.
    const auto defined = texts(server->domdefs());
    const auto groups = texts(server->groups());
    for (const refusal& c : cases) {
        // A new recorder for each case starts empty; otherwise the line from the real creation of
        // depot would be found in the "name taken" case.
        recorded_lines log;
        EXPECT_EQ(
            c.from->outcome(CmdCreateDatabase(c.from->session, database_name(c.name), gids({"brand-new"}), "", "")),
            c.answer)
            << c.what;
        EXPECT_EQ(database_directories(), directories + 2) << c.what;
        EXPECT_EQ(texts(server->domdefs()), defined) << c.what;
        EXPECT_EQ(texts(server->groups()), groups) << c.what;
        EXPECT_FALSE(log.has("Created object model: " + std::string(c.name))) << c.what;
    }

    // Nothing is ever dropped.
    for (const char* name : {"depot", "nothing"})
        EXPECT_EQ(admin->outcome(CmdDropDatabase(admin->session, database_name(name))), "failed") << name;
    // The request for the existing database and the one for an unknown name were answered alike,
    // and the directory and definition of depot are still there.
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(texts(server->domdefs()), defined);

    admin.reset();
    restart();
    // Looked up again by name, since the definition read before the restart belonged to the old
    // server.
    EXPECT_EQ(groups_of_database("depot"), (std::set<std::string>{"fresh", "root"}));
    EXPECT_TRUE(root("depot")->connected);
}

TEST_F(AdminRequests, DatabasePropertiesAreReadFromTheSessionsDatabase)
{
    stock();
    auto reader = as("u", "pw", "lab");
    // Sends a new request at each call, so two calls can be compared. Any other reply gives a
    // default value and not a null pointer to follow.
    const auto stats = [&] {
        auto value = reader->property(CmdGetDatabaseProperty(reader->session, db_property_key::statistics));
        auto* s = dynamic_cast<db_stats*>(value.get());
        return s ? *s : db_stats();
    };
    // Writes through the client library while the statistics are read over the raw connection, so
    // the numbers must reflect commits from another session.
    cataloguetest::client writer(new odb("127.0.0.1", int(port), database_name("lab"), user_id("u"), password("pw")));
    // The first commit also records the class with the database.
    cataloguetest::commit_chain(*writer, "first", cataloguetest::sample_chain());
    const db_stats before = stats();
    cataloguetest::commit_chain(*writer, "second", cataloguetest::sample_chain());
    const db_stats after = stats();
    // The chain adds three objects. The first reading is taken after the first commit, so the
    // class record made there does not count in the difference.
    EXPECT_EQ(after.total_object_count, before.total_object_count + 3);
    std::vector<obj_id> ids;
    // Counts the objects a second way, from the ids in the server's own cache. The list is sorted
    // first because std::unique drops only neighbouring repeats: 5, 7, 5 would stay three, while
    // 5, 5, 7 becomes two.
    server->doms().at(database_name("lab"))->cache().all_objids(std::back_inserter(ids));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(after.total_object_count, std::uint64_t(std::unique(ids.begin(), ids.end()) - ids.begin()));
    EXPECT_GT(after.transaction_number, before.transaction_number);

    // Only key 1, only of a database the session is connected to, only
    // logged in.
    auto nowhere = as("u", "pw", "");
    auto anonymous = as("", "", "");
    EXPECT_EQ(nowhere->outcome(CmdGetDatabaseProperty(nowhere->session, db_property_key::statistics)), "failed");
    EXPECT_EQ(anonymous->outcome(CmdGetDatabaseProperty(anonymous->session, db_property_key::statistics)), "failed");
    for (std::uint32_t key : {0U, 2U, 4U})
        EXPECT_EQ(reader->outcome(CmdGetDatabaseProperty(reader->session, key)), "failed") << key;

    // The switches of automatic indices: only on the server's own database.
    auto admin = root();
    auto on_shop = root("shop");
    // Refers into the running server, so it is of no use after the restart; the last check fetches
    // the database again.
    ObjectDB& own = *server->doms().at(database_name::server);
    // The test works with the opposite of whatever the switch is now, so it does not depend on the
    // default.
    const bool was = own.auto_field_index();
    EXPECT_EQ(on_shop->outcome(CmdSetDatabaseProperty(on_shop->session, db_property_key::auto_field_index,
                                                      std::make_unique<db_property_value<bool>>(!was))),
              "failed");
    // Key 6 and then a null value are both answered with success, and the check after them shows
    // that the field index switch kept its value.
    EXPECT_EQ(
        admin->outcome(CmdSetDatabaseProperty(admin->session, 6, std::make_unique<db_property_value<bool>>(!was))),
        "success");
    EXPECT_EQ(admin->outcome(CmdSetDatabaseProperty(admin->session, db_property_key::auto_field_index, nullptr)),
              "success");
    EXPECT_EQ(own.auto_field_index(), was);
    EXPECT_EQ(admin->outcome(CmdSetDatabaseProperty(admin->session, db_property_key::auto_field_index,
                                                    std::make_unique<db_property_value<bool>>(!was))),
              "success");
    EXPECT_EQ(own.auto_field_index(), !was);
    admin.reset();
    on_shop.reset();
    restart();
    // Read from a newly started server, so the switch was stored with the database.
    EXPECT_EQ(server->doms().at(database_name::server)->auto_field_index(), !was);
}

// The channels as the server reports them: one setting of the default
// category, keys 1 to 6.
std::map<std::int32_t, bool> reported_levels(wire_client& client)
{
    auto value = client.property(CmdGetServerProperty(client.session, db_property_key::log_settings));
    const auto* logs = dynamic_cast<const server_logs*>(value.get());
    // A reply of another shape gives an empty map. It cannot equal the six entries a test expects,
    // so the comparison fails without reading a missing element.
    if (!logs || logs->log_settings.size() != 1 || !logs->log_settings[0].category.empty())
        return {};
    return logs->log_settings[0].levels;
}

std::map<std::int32_t, bool> log_switches()
{
    // Reads the switches directly, which works because the server shares the test's process. The
    // keys are the same channel numbers as in the reply, so the two maps can be compared.
    return {{server_logs::error, Log::error.enabled()},   {server_logs::warning, Log::warning.enabled()},
            {server_logs::info, Log::info.enabled()},     {server_logs::trace, Log::trace.enabled()},
            {server_logs::detail, Log::detail.enabled()}, {server_logs::database, Log::database.enabled()}};
}

void all_log_switches(bool on)
{
    for (Log* log : {&Log::error, &Log::warning, &Log::info, &Log::trace, &Log::detail, &Log::database})
        log->enabled(on);
}

TEST_F(AdminRequests, ServerPropertiesReportAndSwitchTheLogChannels)
{
    stock();
    // Stands before the first change of a switch, and the destructor undoes whatever the test does
    // to them, on early returns too.
    kept_log_switches kept;
    auto reader = as("u", "pw", "lab");

    auto value = reader->property(CmdGetServerProperty(reader->session, db_property_key::version));
    const auto* version = dynamic_cast<const trel_version*>(value.get());
    ASSERT_NE(version, nullptr);
    // The server runs in this process, so its version must be the one this program reports about
    // itself.
    EXPECT_EQ(version->version, VersionInfo::version().version_string());
    EXPECT_EQ(version->short_desc, VersionInfo::version().short_desc());
    EXPECT_EQ(version->long_desc, VersionInfo::version().long_desc());

    // Each channel reports its own category's switch.
    Log* const by_channel[] = {nullptr,     &Log::error,  &Log::warning, &Log::info,
                               &Log::trace, &Log::detail, &Log::database};
    // Switching on one channel at a time would reveal two that are exchanged: with all on or all
    // off their map would look right. Slot 0 of the table is null because channels count from 1,
    // so the loop must not start lower.
    for (std::int32_t channel = 1; channel <= 6; ++channel) {
        all_log_switches(false);
        by_channel[channel]->enabled(true);
        std::map<std::int32_t, bool> expected{{1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {6, false}};
        expected[channel] = true;
        EXPECT_EQ(reported_levels(*reader), expected) << channel;
    }
    for (std::uint32_t key : {0U, 1U, 4U})
        EXPECT_EQ(reader->outcome(CmdGetServerProperty(reader->session, key)), "failed") << key;
    auto anonymous = as("", "", "");
    EXPECT_EQ(anonymous->outcome(CmdGetServerProperty(anonymous->session, db_property_key::version)), "failed");

    using setting = server_logs::category_log_setting;
    const auto logs_of = [](std::vector<setting> settings) {
        auto logs = std::make_unique<server_logs>();
        logs->log_settings = std::move(settings);
        return logs;
    };
    struct write {
        const char* what;
        std::vector<setting> settings;
        // The two switches expected to be set or not; the other four must stay off in every case.
        bool error, trace;
    };
    // From all six off.
    const std::vector<write> writes{
        {"trace alone", {{"", {{4, true}}}}, false, true},
        {"unknown channels", {{"", {{0, true}, {7, true}}}}, false, false},
        {"another category", {{"other", {{1, true}, {4, true}}}}, false, false},
        {"later setting wins", {{"", {{1, false}, {4, true}}}, {"", {{1, true}}}}, true, true},
    };
    auto admin = root();
    for (const write& w : writes) {
        // Clears what the case before switched on, so each result comes from its own request
        // alone.
        all_log_switches(false);
        EXPECT_EQ(
            admin->outcome(CmdSetServerProperty(admin->session, db_property_key::log_settings, logs_of(w.settings))),
            "success")
            << w.what;
        const auto now = log_switches();
        EXPECT_EQ(now.at(server_logs::error), w.error) << w.what;
        EXPECT_EQ(now.at(server_logs::trace), w.trace) << w.what;
        for (std::int32_t other : {server_logs::warning, server_logs::info, server_logs::detail, server_logs::database})
            EXPECT_FALSE(now.at(other)) << w.what << " " << other;
    }

    // Refused, or a value of no use: nothing switches.
    auto on_shop = root("shop");
    // Everything is off and the requests ask for everything on, so even one switch that took
    // effect would be seen at the end.
    all_log_switches(false);
    // Makes a new value for each request, since it is handed over in a unique_ptr and cannot be
    // used twice.
    const auto all_on = [&] {
        return logs_of({{"", {{1, true}, {2, true}, {3, true}, {4, true}, {5, true}, {6, true}}}});
    };
    EXPECT_EQ(on_shop->outcome(CmdSetServerProperty(on_shop->session, db_property_key::log_settings, all_on())),
              "failed");
    EXPECT_EQ(reader->outcome(CmdSetServerProperty(reader->session, db_property_key::log_settings, all_on())),
              "raised trel::exception_access_refused");
    // Valid log settings under another key are refused, so the key decides and not the kind of
    // value.
    EXPECT_EQ(admin->outcome(CmdSetServerProperty(admin->session, db_property_key::version, all_on())), "failed");
    EXPECT_EQ(admin->outcome(CmdSetServerProperty(admin->session, db_property_key::log_settings, nullptr)), "success");
    // A null value and one of the wrong type are accepted under the right key but change nothing.
    EXPECT_EQ(admin->outcome(CmdSetServerProperty(admin->session, db_property_key::log_settings,
                                                  std::make_unique<db_property_value<bool>>(true))),
              "success");
    // The direct reading and the server's report must agree first; the loop then shows that they
    // agree on everything being off.
    EXPECT_EQ(log_switches(), reported_levels(*admin));
    for (const auto& [channel, on] : log_switches())
        EXPECT_FALSE(on) << channel;

    // The bases themselves are not served.
    EXPECT_EQ(admin->outcome(CmdGetProperty(admin->session, db_property_key::version)),
              "raised trel::exception_not_yet_implemented");
    EXPECT_EQ(admin->outcome(CmdSetProperty(admin->session, db_property_key::log_settings, all_on())),
              "raised trel::exception_not_yet_implemented");
}

} // namespace admin_requests_test
