// The database server with its catalogue, in a temporary directory on a free
// loopback port: the first start, logins over TCP, databases made and
// connected to by group, users and groups, and changes to the catalogue made
// by another session.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "catalogue/DBGroup.h"
#include "catalogue/DBUser.h"
#include "catalogue/group_refs.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutput.h"
#include "platform/directory.h"
#include "platform/streamtools/socket_exceptions.h"
#include "database/database_lock.h"
#include "server/DOMServerFactory.h"
#include "server/DatabaseServer.h"
#include "server/tests/catalogue_server_support.h"
#include "server/tests/database_server_start.h"
#include "server/tests/loop_test_support.h"
#include "testing/temp_dir.h"

namespace database_server_test {

using trel::DatabaseServer;
using trel::database_name;
using trel::group_id;
using trel::password;
using trel::user_id;

// The messages of the categories while the object lives.
class log_lines : public trel::LogOutput {
public:
    log_lines()
    {
        for (trel::Log* log : {&trel::Log::info, &trel::Log::trace, &trel::Log::warning, &trel::Log::error}) {
            _was.push_back(log->enabled());
            log->enabled(true);
            log->add_output(this);
        }
    }
    ~log_lines() override
    {
        if (std::getenv("SHOW_LOG"))
            for (const std::string& l : _lines)
                std::cerr << "LOG " << l << "\n";
        std::size_t i = 0;
        for (trel::Log* log : {&trel::Log::info, &trel::Log::trace, &trel::Log::warning, &trel::Log::error}) {
            log->remove_output(this);
            log->enabled(_was[i++]);
        }
    }
    void output(const trel::LogEntry& e) override
    {
        std::lock_guard lock(_mutex);
        _lines.push_back(e.message());
    }
    bool has(const std::string& line) const
    {
        std::lock_guard lock(_mutex);
        return std::find(_lines.begin(), _lines.end(), line) != _lines.end();
    }
    bool has_prefix(const std::string& prefix) const
    {
        std::lock_guard lock(_mutex);
        return std::any_of(_lines.begin(), _lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    std::size_t count(const std::string& line) const
    {
        std::lock_guard lock(_mutex);
        return std::size_t(std::count(_lines.begin(), _lines.end(), line));
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
    std::vector<bool> _was;
};

// A server directory made by create_server; servers started on it serve on
// a thread of their own until stop().
class CatalogueServer : public ::testing::Test {
protected:
    void SetUp() override { trel::DOMServerFactory::create_server(server_dir()); }
    void TearDown() override { stop(); }

    std::string server_dir() const { return dir / "server"; }
    std::string databases_dir() const { return dir / "databases"; }

    // Starts the server; on the first start it returns stopped, without an
    // accept loop.
    DatabaseServer& start()
    {
        servertest::start_server<DatabaseServer>(server, accept, port, [&](long p) {
            return std::make_unique<DatabaseServer>("127.0.0.1", p, trel::directory(server_dir()),
                                                          trel::directory(databases_dir()),
                                                          std::set<DatabaseServer::startup_options>());
        });
        return *server;
    }
    // The first start, root's password set, then a running server.
    DatabaseServer& start_with_root(const std::string& root_password = "toor")
    {
        start();
        EXPECT_TRUE(server->stopped());
        server->set_root_password(password(root_password));
        stop();
        return start();
    }
    void stop()
    {
        servertest::stop_server(server, accept);
    }
    cataloguetest::client login(const std::string& user, const std::string& pw, const std::string& db = "trel::server")
    {
        return cataloguetest::client(
            new trel::odb("127.0.0.1", int(port), database_name(db), user_id(user), password(pw)));
    }
    // A database definition of that name whose groups are the given ones.
    std::unique_ptr<trel::ServerDefinition::DatabaseDefinition> definition(const std::string& name,
                                                                            const std::vector<std::string>& groups)
    {
        auto def = std::make_unique<trel::ServerDefinition::DatabaseDefinition>(
            database_name(name), dir / "client-chosen", server->get_serverdef()->server_cache_management.get());
        for (const std::string& g : groups)
            def->add_group(server->get_group(group_id(g)));
        return def;
    }

    // Reads the catalogue as root's client, edits it and commits, as the
    // shell's catalogue commands do; the client's objects go afterwards.
    void commit_catalogue(const std::function<void(trel::ServerDefinition&, trel::odb&)>& edit)
    {
        using trel::ServerDefinition;
        auto admin = login("root", "toor");
        trel::obj_ref target(&ServerDefinition::kmv_class, nullptr);
        auto* def = static_cast<ServerDefinition*>(admin->request(target, ServerDefinition::instance_name).ptr());
        ASSERT_NE(def, nullptr);
        struct freed {
            trel::odb& db;
            trel::obj_ref& target;
            ServerDefinition* def;
            ~freed()
            {
                db.rmobj_r(target, trel::odb::pointer_type::all);
                delete def;
            }
        } release{*admin, target, def};
        edit(*def, *admin);
        admin->commit_all();
    }
    // Takes the database out of the catalogue, as "drop database" does.
    void drop_database(const std::string& name)
    {
        commit_catalogue([&](trel::ServerDefinition& def, trel::odb& db) {
            trel::ref<trel::ServerDefinition::DatabaseDefinition> detached = def.models.at(database_name(name));
            detached.ptr_t();
            def.models.erase(database_name(name));
            db.updated(&def);
            // No longer the definition's to free.
            struct freed {
                trel::ref<trel::ServerDefinition::DatabaseDefinition>& r;
                trel::ServerDefinition& owner;
                ~freed()
                {
                    auto* d = static_cast<trel::ServerDefinition::DatabaseDefinition*>(r.ptr_n());
                    d->disown_active(owner.server_cache_management.get());
                    d->disown_active(owner.default_cache_management);
                    r.free();
                }
            } release{detached, def};
            db.commit_all();
        });
    }

    trel::testkit::temp_dir dir;
    long port = 0;
    std::unique_ptr<DatabaseServer> server;
    std::thread accept;
};

TEST_F(CatalogueServer, FirstStartCreatesRootThenTheNextStartServesIt)
{
    {
        log_lines log;
        DatabaseServer& s = start();
        EXPECT_TRUE(s.stopped());
        EXPECT_TRUE(log.has_prefix("Server version: "));
        EXPECT_TRUE(log.has_prefix("Created new server definition: "));
        EXPECT_TRUE(log.has("Server initialized (first start). Please restart."));
        EXPECT_EQ(s.domdefs(), std::set<database_name>{database_name::server});
        EXPECT_EQ(s.users(), std::set<user_id>{user_id("root")});
        EXPECT_EQ(s.groups(), std::set<group_id>{group_id("root")});
        trel::DBUser* root = s.get_user(user_id("root"));
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(trel::contains_group(root->groups(), s.get_group(group_id("root"))));
        EXPECT_EQ(s.get_user(user_id("nobody")), nullptr);
        EXPECT_EQ(s.get_group(group_id("nobody")), nullptr);
        // Root has no password: neither the empty one nor any other passes.
        EXPECT_FALSE(root->authenticate(password("")));
        s.set_root_password(password("toor"));
        stop();
    }
    log_lines log;
    start();
    EXPECT_FALSE(server->stopped());
    EXPECT_TRUE(log.has_prefix("Loaded server definition: "));
    EXPECT_TRUE(log.has("Server has 1 databases"));
    EXPECT_TRUE(log.has("           1 users"));
    EXPECT_FALSE(log.has("Server initialized (first start). Please restart."));

    // Root logs in with the password set, and with nothing else.
    EXPECT_NO_THROW(login("root", "toor"));
    EXPECT_TRUE(log.has("Connected to trel::server"));
    for (const char* wrong : {"", "Toor", "toor "})
        EXPECT_ANY_THROW(login("root", wrong)) << wrong;
    EXPECT_ANY_THROW(login("ghost", "toor"));
    EXPECT_TRUE(log.has("User 'ghost' not found."));
    // The server's own user is nobody a client can log in as.
    EXPECT_ANY_THROW(login("trel::server", ""));
}

TEST_F(CatalogueServer, CreateServerOnAnExistingDirectoryChangesNothing)
{
    log_lines log;
    const std::string marker = server_dir() + "/store.tsf";
    ASSERT_TRUE(trel::filepath(marker).exists());
    const auto size = std::filesystem::file_size(marker);
    trel::DOMServerFactory::create_server(server_dir());
    EXPECT_TRUE(log.has("Server already exist at:"));
    EXPECT_TRUE(log.has(server_dir()));
    EXPECT_EQ(std::filesystem::file_size(marker), size);

    // A new directory is made with its parents.
    trel::DOMServerFactory::create_server(dir / "deep/er/server");
    EXPECT_TRUE(log.has("Created server at " + dir / "deep/er/server" + "."));
    EXPECT_TRUE(trel::filepath(dir / "deep/er/server/store.tsf").exists());
}

TEST_F(CatalogueServer, DatabasesAreMadeByIdConnectedByGroupAndKeptOverRestarts)
{
    DatabaseServer& s = start_with_root();
    auto shop = definition("shop", {"root"});
    ASSERT_TRUE(s.create_odb(shop));
    EXPECT_EQ(shop, nullptr);
    const trel::ServerDefinition::DatabaseDefinition* made = s.get_domdef(database_name("shop"));
    ASSERT_NE(made, nullptr);
    // The directory is the server's choice: 16 hexadecimal digits under the
    // databases directory, never the path the definition came with; it is
    // recorded relative to the server directory.
    const std::string path = made->path();
    EXPECT_TRUE(std::regex_match(path, std::regex("\\.\\./databases/[0-9a-f]{16}"))) << path;
    const std::string used = s.database_directory(*made).str();
    EXPECT_EQ(std::filesystem::path(used).parent_path(), std::filesystem::weakly_canonical(databases_dir()));
    EXPECT_TRUE(trel::filepath(used).exists());
    EXPECT_FALSE(trel::filepath(dir / "client-chosen").exists());
    // Made, not opened: the first connect opens it.
    EXPECT_FALSE(s.doms().contains(database_name("shop")));

    // A defined name, the server's own included, is refused; the caller keeps
    // the definition and nothing is made.
    for (const char* taken : {"shop", "trel::server"}) {
        auto again = definition(taken, {"root"});
        EXPECT_FALSE(s.create_odb(again)) << taken;
        EXPECT_NE(again, nullptr);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(databases_dir()), {}), 1);
    EXPECT_FALSE(s.drop_odb(database_name("shop")));
    EXPECT_NE(s.get_domdef(database_name("shop")), nullptr);

    EXPECT_NO_THROW(login("root", "toor", "shop"));
    EXPECT_TRUE(s.doms().contains(database_name("shop")));
    stop();

    start();
    EXPECT_EQ(server->domdefs(), (std::set<database_name>{database_name("shop"), database_name::server}));
    EXPECT_EQ(server->get_domdef(database_name("shop"))->path(), path);
    EXPECT_NO_THROW(login("root", "toor", "shop"));
}

TEST_F(CatalogueServer, UsersAndGroupsDecideWhoConnects)
{
    DatabaseServer& s = start_with_root();
    auto staff = std::make_unique<trel::DBGroup>(group_id("staff"));
    ASSERT_TRUE(s.add_group(staff));
    EXPECT_EQ(staff, nullptr);
    auto twin = std::make_unique<trel::DBGroup>(group_id("staff"), "a second one");
    EXPECT_FALSE(s.add_group(twin));
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(s.get_group(group_id("staff"))->description(), "");

    auto alice = std::make_unique<trel::DBUser>(user_id("alice"), password("wonder"));
    alice->add_group(trel::ref<trel::DBGroup>(s.get_group(group_id("staff"))));
    ASSERT_TRUE(s.add_user(alice));
    auto alice_again = std::make_unique<trel::DBUser>(user_id("alice"), password("other"));
    EXPECT_FALSE(s.add_user(alice_again));
    EXPECT_NE(alice_again, nullptr);
    EXPECT_EQ(s.users(), (std::set<user_id>{user_id("alice"), user_id("root")}));

    auto vault = definition("vault", {"root"});
    auto lounge = definition("lounge", {"staff"});
    ASSERT_TRUE(s.create_odb(vault));
    ASSERT_TRUE(s.create_odb(lounge));

    log_lines log;
    // No shared group: refused before the database is opened.
    EXPECT_ANY_THROW(login("alice", "wonder", "vault"));
    EXPECT_FALSE(s.doms().contains(database_name("vault")));
    EXPECT_FALSE(log.has("Connected to vault"));
    // Not the server's own database either, which only root's group shares.
    EXPECT_ANY_THROW(login("alice", "wonder", "trel::server"));
    // An undefined name.
    EXPECT_ANY_THROW(login("alice", "wonder", "nowhere"));
    EXPECT_TRUE(log.has("Connection to nowhere Failed"));

    EXPECT_NO_THROW(login("alice", "wonder", "lounge"));
    EXPECT_TRUE(log.has("Connected to lounge"));
    EXPECT_TRUE(s.doms().contains(database_name("lounge")));
    // Root shares no group with the lounge.
    EXPECT_ANY_THROW(login("root", "toor", "lounge"));

    // Users and groups survive a restart.
    stop();
    start();
    EXPECT_EQ(server->groups(), (std::set<group_id>{group_id("root"), group_id("staff")}));
    EXPECT_NO_THROW(login("alice", "wonder", "lounge"));
}

TEST_F(CatalogueServer, RootPasswordReplacedOnARunningServer)
{
    DatabaseServer& s = start_with_root("first");
    s.set_root_password(password("second"));
    EXPECT_ANY_THROW(login("root", "first"));
    EXPECT_NO_THROW(login("root", "second"));
    stop();
    start();
    EXPECT_NO_THROW(login("root", "second"));
}

// Another session commits a user to the catalogue: the server's copy learns
// of it after the next request that completes, with one refresh.
TEST_F(CatalogueServer, CatalogueChangeOfAnotherSessionSeenAfterTheNextRequest)
{
    DatabaseServer& s = start_with_root();
    auto admin = login("root", "toor");
    trel::obj_ref target(&trel::ServerDefinition::kmv_class, nullptr);
    auto* def = static_cast<trel::ServerDefinition*>(admin->request(target, trel::ServerDefinition::instance_name).ptr());
    ASSERT_NE(def, nullptr);
    auto* bob = new trel::DBUser(user_id("bob"), password("builder"));
    bob->add_group(def->groups[group_id("root")]);
    def->users[user_id("bob")] = trel::ref<trel::DBUser>(bob);

    log_lines log;
    admin->updated(target);
    admin->commit_all();
    EXPECT_TRUE(looptest::wait_for([&] { return s.users().contains(user_id("bob")); }));
    EXPECT_TRUE(log.has("DatabaseServer|Server objects changed"));
    EXPECT_EQ(log.count("DatabaseServer|Updating objects"), 1U);
    EXPECT_NO_THROW(login("bob", "builder"));
    // Requests that change nothing refresh nothing.
    EXPECT_EQ(log.count("DatabaseServer|Updating objects"), 1U);
    // The definition owns its parts: the model forgets them, the definition
    // releases them.
    admin->rmobj_r(target, trel::odb::pointer_type::all);
    delete def;
}

namespace {

// A further server of a test, on directories of its own, with root's
// password "toor" (its catalogue is a copy of one that had it).
struct other_server {
    other_server(const std::string& server_dir, const std::string& databases_dir)
    {
        servertest::start_server<DatabaseServer>(server, accept, port, [&](long p) {
            return std::make_unique<DatabaseServer>("127.0.0.1", p, trel::directory(server_dir),
                                                    trel::directory(databases_dir),
                                                    std::set<DatabaseServer::startup_options>());
        });
    }
    ~other_server() { servertest::stop_server(server, accept); }
    cataloguetest::client login(const std::string& db) const
    {
        return cataloguetest::client(
            new trel::odb("127.0.0.1", int(port), database_name(db), user_id("root"), password("toor")));
    }

    std::unique_ptr<DatabaseServer> server;
    std::thread accept;
    long port = 0;
};

} // namespace

// A copy of the server's files (server and databases directories side by
// side) serves databases of its own; a server whose catalogue names a
// directory another server holds refuses that database, saying which
// directory, and serves the rest.
TEST_F(CatalogueServer, ADatabaseDirectoryServesOneServerAndACopyServesItsOwn)
{
    namespace fs = std::filesystem;
    DatabaseServer& s = start_with_root();
    auto shop = definition("shop", {"root"});
    ASSERT_TRUE(s.create_odb(shop));
    const std::string shop_dir = s.database_directory(*s.get_domdef(database_name("shop"))).str();
    {
        auto writer = login("root", "toor", "shop");
        cataloguetest::commit_chain(*writer, "chain", cataloguetest::sample_chain());
    }
    // Copied while the first server runs and holds the database open.
    trel::testkit::temp_dir elsewhere;
    fs::copy(server_dir(), elsewhere / "server", fs::copy_options::recursive);
    fs::copy(databases_dir(), elsewhere / "databases", fs::copy_options::recursive);
    fs::copy(server_dir(), dir / "server-copy", fs::copy_options::recursive);

    {
        other_server copy(elsewhere / "server", elsewhere / "databases");
        const std::string copied_dir =
            copy.server->database_directory(*copy.server->get_domdef(database_name("shop"))).str();
        EXPECT_EQ(fs::path(copied_dir).parent_path(), fs::weakly_canonical(elsewhere / "databases"));
        auto reader = copy.login("shop");
        EXPECT_EQ(cataloguetest::read_chain(*reader, "chain"), cataloguetest::sample_chain());
        cataloguetest::commit_chain(*reader, "copied", cataloguetest::sample_chain());
    }
    {
        log_lines log;
        other_server beside(dir / "server-copy", databases_dir());
        EXPECT_NO_THROW(beside.login("trel::server"));
        try {
            beside.login("shop");
            ADD_FAILURE() << "two servers opened one database";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("'" + shop_dir + "' is in use by another server"), std::string::npos)
                << e.what();
        }
        EXPECT_TRUE(log.has_prefix("Database 'shop' is not opened: The database directory '" + shop_dir + "'"));
        // The first server goes on serving it, without what the copy stored.
        auto reader = login("root", "toor", "shop");
        EXPECT_EQ(cataloguetest::read_chain(*reader, "chain"), cataloguetest::sample_chain());
        EXPECT_TRUE(cataloguetest::read_chain(*reader, "copied").empty());
    }
    // Once the first server has stopped, the directory is free.
    stop();
    other_server beside(dir / "server-copy", databases_dir());
    auto reader = beside.login("shop");
    EXPECT_EQ(cataloguetest::read_chain(*reader, "chain"), cataloguetest::sample_chain());
}

// Commits of the catalogue's objects that would leave the server without
// root, without anybody who can reach "trel::server", or with a database
// directory of the client's choosing, are refused with their reason and
// change nothing; with a second way in, the first group may go.
TEST_F(CatalogueServer, NoChangeOfTheCatalogueLocksTheServerOut)
{
    using trel::ServerDefinition;
    DatabaseServer& s = start_with_root();
    auto shop = definition("shop", {"root"});
    ASSERT_TRUE(s.create_odb(shop));
    const std::string shop_dir = s.database_directory(*s.get_domdef(database_name("shop"))).str();
    const user_id root("root");
    const group_id root_group("root");
    const auto take_group = [](trel::group_set& groups, const trel::obj_id& group) {
        std::erase_if(groups, [&](const trel::ref<trel::DBGroup>& g) { return g.object_id() == group; });
    };

    // Changes an administrator's client makes to the catalogue it read.
    using change = std::function<void(ServerDefinition&, trel::odb&)>;
    const struct {
        const char* name;
        change edit;
        const char* refusal;
    } cases[] = {
        {"drop user root",
         [&](ServerDefinition& d, trel::odb& db) {
             d.users.erase(root);
             db.updated(&d);
         },
         "The user 'root' cannot be dropped or renamed"},
        {"rename user root",
         [&](ServerDefinition& d, trel::odb& db) {
             trel::ref<trel::DBUser> r = d.users[root];
             r.ptr_t()->id(user_id("admin"));
             d.users.erase(root);
             d.users[user_id("admin")] = r;
             db.updated(&d);
             db.updated(r.ptr_t());
         },
         "The user 'root' cannot be dropped or renamed"},
        {"drop group root",
         [&](ServerDefinition& d, trel::odb& db) {
             const trel::obj_id g = d.groups[root_group].object_id();
             take_group(d.users[root].ptr_t()->groups(), g);
             take_group(d.models[database_name::server].ptr_t()->groups(), g);
             d.groups.erase(root_group);
             db.updated(&d);
             db.updated(d.users[root].ptr_t());
             db.updated(d.models[database_name::server].ptr_t());
         },
         "The group 'root' is the last that gives a user access to \"trel::server\""},
        {"empty group root",
         [&](ServerDefinition& d, trel::odb& db) {
             take_group(d.users[root].ptr_t()->groups(), d.groups[root_group].object_id());
             db.updated(d.users[root].ptr_t());
         },
         "The group 'root' is the last"},
        {"take group root from the server's database",
         [&](ServerDefinition& d, trel::odb& db) {
             take_group(d.models[database_name::server].ptr_t()->groups(), d.groups[root_group].object_id());
             db.updated(d.models[database_name::server].ptr_t());
         },
         "The group 'root' is the last"},
        {"drop the server's database",
         [&](ServerDefinition& d, trel::odb& db) {
             d.models.erase(database_name::server);
             db.updated(&d);
         },
         "The database \"trel::server\" is the server's own: it cannot be dropped or renamed"},
        {"take root's password",
         [&](ServerDefinition& d, trel::odb& db) {
             d.users[root].ptr_t()->password(password());
             db.updated(d.users[root].ptr_t());
         },
         "The user 'root' is the last who can log in to \"trel::server\": it must keep a password"},
        {"move a database",
         [&](ServerDefinition& d, trel::odb& db) {
             d.models[database_name("shop")].ptr_t()->path(dir / "elsewhere");
             db.updated(d.models[database_name("shop")].ptr_t());
         },
         "The directory of database 'shop' is the server's to choose"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto admin = login("root", "toor");
        trel::obj_ref target(&ServerDefinition::kmv_class, nullptr);
        auto* def = static_cast<ServerDefinition*>(admin->request(target, ServerDefinition::instance_name).ptr());
        ASSERT_NE(def, nullptr);
        c.edit(*def, *admin);
        try {
            admin->commit_all();
            ADD_FAILURE() << "committed";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
        admin->rmobj_r(target, trel::odb::pointer_type::all);
        delete def;
        admin.reset();
        EXPECT_TRUE(s.users().contains(root));
        EXPECT_NO_THROW(login("root", "toor"));
        EXPECT_EQ(s.database_directory(*s.get_domdef(database_name("shop"))).str(), shop_dir);
    }

    // The request that takes a user out of groups keeps the rule too.
    {
        auto admin = login("root", "toor");
        try {
            admin->user_groups(root, {}, {root_group});
            ADD_FAILURE() << "root taken out of its group";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("The group 'root' is the last"), std::string::npos) << e.what();
        }
    }
    EXPECT_NO_THROW(login("root", "toor"));

    // A second group that reaches the server's database, with a member: now
    // root may leave group root, and keeps its way in.
    {
        auto admin = login("root", "toor");
        admin->user_groups(root, {group_id("admins")}, {});
        trel::obj_ref target(&ServerDefinition::kmv_class, nullptr);
        auto* def = static_cast<ServerDefinition*>(admin->request(target, ServerDefinition::instance_name).ptr());
        ASSERT_NE(def, nullptr);
        ServerDefinition::DatabaseDefinition* own = def->models[database_name::server].ptr_t();
        trel::insert_group(own->groups(), def->groups[group_id("admins")]);
        admin->updated(own);
        EXPECT_NO_THROW(admin->commit_all());
        admin->rmobj_r(target, trel::odb::pointer_type::all);
        delete def;
    }
    {
        auto admin = login("root", "toor");
        EXPECT_NO_THROW(admin->user_groups(root, {}, {root_group}));
    }
    EXPECT_FALSE(trel::contains_group(s.get_user(root)->groups(), s.get_group(root_group)));
    EXPECT_NO_THROW(login("root", "toor"));
}

// A database taken out of the catalogue is closed for the sessions that use
// it, and nothing of it is served again: a database made under its name,
// before and after a restart, is new and empty in a directory of its own,
// and the dropped one's directory is kept aside once the server stops.
TEST_F(CatalogueServer, ADroppedDatabaseIsClosedAndItsNameMadeAgainIsNew)
{
    DatabaseServer& s = start_with_root();
    auto g1 = std::make_unique<trel::DBGroup>(group_id("g1"));
    ASSERT_TRUE(s.add_group(g1));
    auto ann = std::make_unique<trel::DBUser>(user_id("ann"), password("pw"));
    ann->add_group(trel::ref<trel::DBGroup>(s.get_group(group_id("g1"))));
    ASSERT_TRUE(s.add_user(ann));
    auto first = definition("z1", {"g1"});
    ASSERT_TRUE(s.create_odb(first));
    const std::string dropped_dir = s.database_directory(*s.get_domdef(database_name("z1"))).str();

    auto before = login("ann", "pw", "z1");
    cataloguetest::commit_chain(*before, "old", cataloguetest::sample_chain());
    ASSERT_EQ(cataloguetest::read_chain(*before, "old"), cataloguetest::sample_chain());

    drop_database("z1");
    ASSERT_TRUE(looptest::wait_for([&] { return !s.doms().contains(database_name("z1")); }));
    const auto refused = [&](trel::odb& db) {
        trel::obj_ref target(&cataloguetest::chain_part::kmv_class, nullptr);
        try {
            db.request(target, trel::object_name("old.0"));
            return std::string("served");
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };
    EXPECT_NE(refused(*before).find("Database 'z1' was dropped"), std::string::npos) << refused(*before);
    EXPECT_ANY_THROW(login("ann", "pw", "z1"));

    auto second = definition("z1", {"g1"});
    ASSERT_TRUE(s.create_odb(second));
    const std::string new_dir = s.database_directory(*s.get_domdef(database_name("z1"))).str();
    EXPECT_NE(new_dir, dropped_dir);
    {
        auto after = login("ann", "pw", "z1");
        EXPECT_TRUE(cataloguetest::read_chain(*after, "old").empty());
        cataloguetest::commit_chain(*after, "new", {{"fresh", 1}});
    }
    // The old session stays refused: the new database is not its.
    EXPECT_NE(refused(*before).find("was dropped"), std::string::npos);
    before.reset();

    stop();
    EXPECT_FALSE(trel::filepath(dropped_dir).exists());
    EXPECT_TRUE(trel::filepath(dropped_dir + ".dropped").exists());
    EXPECT_TRUE(trel::filepath(new_dir).exists());
    start();
    auto restarted = login("ann", "pw", "z1");
    EXPECT_TRUE(cataloguetest::read_chain(*restarted, "old").empty());
    EXPECT_EQ(cataloguetest::read_chain(*restarted, "new"), (cataloguetest::chain_values{{"fresh", 1}}));
}

// A drop moves the database's directory aside at once, opened or not; what
// a crash leaves in the databases directory (a creation cut off, a drop the
// server did not get to move aside) is cleaned up at the next start, one log
// line each, and nothing else there is touched.
TEST_F(CatalogueServer, ADroppedDatabaseIsMovedAsideAtOnceAndLeftoversOfACrashAtTheNextStart)
{
    DatabaseServer& s = start_with_root();
    auto used = definition("used", {"root"});
    auto unused = definition("unused", {"root"});
    ASSERT_TRUE(s.create_odb(used));
    ASSERT_TRUE(s.create_odb(unused));
    const std::string used_dir = s.database_directory(*s.get_domdef(database_name("used"))).str();
    const std::string unused_dir = s.database_directory(*s.get_domdef(database_name("unused"))).str();
    cataloguetest::commit_chain(*login("root", "toor", "used"), "kept", cataloguetest::sample_chain());

    namespace fs = std::filesystem;
    for (const auto& [name, dir] : {std::pair{"used", used_dir}, std::pair{"unused", unused_dir}}) {
        SCOPED_TRACE(name);
        drop_database(name);
        // The server reads the catalogue again after the request that
        // changed it: the directory goes aside then, not at the stop.
        EXPECT_TRUE(looptest::wait_for([&] { return fs::exists(dir + ".dropped"); }));
        EXPECT_FALSE(fs::exists(dir));
    }

    // What a kill leaves: the directory of a creation cut off (made, its
    // definition never stored), the directory of a drop whose rename never
    // came, a directory another server holds locked, and one the server
    // did not make.
    stop();
    const std::string half_made = databases_dir() + "/00000000000abcde";
    const std::string not_moved = databases_dir() + "/00000000000abcdf";
    const std::string locked = databases_dir() + "/00000000000abce0";
    const std::string foreign = databases_dir() + "/not-a-database";
    fs::create_directory(half_made);
    std::ofstream(half_made + "/store.tsf").close();
    fs::copy(used_dir + ".dropped", not_moved, fs::copy_options::recursive);
    fs::copy(used_dir + ".dropped", locked, fs::copy_options::recursive);
    fs::create_directory(foreign);
    DatabaseServer* restarted = nullptr;
    {
        const trel::database_lock held{trel::directory(locked)};
        log_lines log;
        restarted = &start();
        EXPECT_TRUE(log.has("Removed directory '" + half_made +
                            "': no database names it and it holds no object (its creation was cut off)"));
        EXPECT_TRUE(log.has("Directory '" + not_moved + "' kept as '" + not_moved +
                            ".dropped': no database names it (dropped)"));
        EXPECT_TRUE(log.has_prefix("Directory '" + locked + "' is named by no database, and left as it is: "));
    }
    EXPECT_FALSE(fs::exists(half_made));
    EXPECT_FALSE(fs::exists(not_moved));
    EXPECT_TRUE(fs::exists(not_moved + ".dropped/store.tsf"));
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(used_dir + ".dropped/store.tsf"));
    EXPECT_EQ(restarted->get_domdef(database_name("used")), nullptr);
    EXPECT_EQ(restarted->get_domdef(database_name("unused")), nullptr);
}

// Ways to leave nobody who can log in as an administrator, each a sequence of
// commits an administrator's client makes: every step but the last is
// accepted, the last refused, and root still logs in to the server's database.
TEST_F(CatalogueServer, NoSequenceLeavesTheServerWithoutAnAdministratorWhoCanLogIn)
{
    using trel::ServerDefinition;
    start_with_root();
    const user_id root("root");
    const auto take_group = [](trel::group_set& groups, const trel::obj_id& group) {
        std::erase_if(groups, [&](const trel::ref<trel::DBGroup>& g) { return g.object_id() == group; });
    };
    using step = std::function<void(ServerDefinition&, trel::odb&)>;
    // A group reaching the server's database, with a member who has no
    // password (it never logs in).
    const auto passwordless_admin = [](const std::string& group, const std::string& user) -> step {
        return [=](ServerDefinition& d, trel::odb& db) {
            auto* g = new trel::DBGroup(group_id(group));
            d.groups[group_id(group)] = trel::ref<trel::DBGroup>(g);
            auto* u = new trel::DBUser(user_id(user), password());
            u->add_group(d.groups[group_id(group)]);
            d.users[user_id(user)] = trel::ref<trel::DBUser>(u);
            ServerDefinition::DatabaseDefinition* own = d.models[database_name::server].ptr_t();
            own->add_group(g);
            db.updated(&d);
            db.updated(own);
        };
    };
    const step drop_group_root = [&](ServerDefinition& d, trel::odb& db) {
        const trel::obj_id g = d.groups[group_id("root")].object_id();
        take_group(d.users[root].ptr_t()->groups(), g);
        take_group(d.models[database_name::server].ptr_t()->groups(), g);
        d.groups.erase(group_id("root"));
        db.updated(&d);
        db.updated(d.users[root].ptr_t());
        db.updated(d.models[database_name::server].ptr_t());
    };
    const struct {
        const char* name;
        std::vector<step> steps;
        // What the refusal of the last step says.
        const char* refusal;
    } sequences[] = {
        {"a member without password, then group root dropped",
         {passwordless_admin("adm", "carol"), drop_group_root},
         "The group 'root' is the last that gives a user access"},
        {"a member without password, then root's password taken",
         {passwordless_admin("adm2", "dave"),
          [&](ServerDefinition& d, trel::odb& db) {
              d.users[root].ptr_t()->password(password());
              db.updated(d.users[root].ptr_t());
          }},
         "The user 'root' is the last who can log in"},
        {"the server's database renamed",
         {[&](ServerDefinition& d, trel::odb& db) {
             d.models[database_name("renamed")] = d.models[database_name::server];
             d.models.erase(database_name::server);
             db.updated(&d);
         }},
         "The database \"trel::server\" is the server's own"},
        {"root's record renamed to the internal user",
         {[&](ServerDefinition& d, trel::odb& db) {
             d.users[root].ptr_t()->id(trel::DBUser::internal_database_user);
             db.updated(d.users[root].ptr_t());
         }},
         "The user 'root' is the last who can log in"},
    };
    for (const auto& seq : sequences) {
        SCOPED_TRACE(seq.name);
        for (std::size_t i = 0; i < seq.steps.size(); ++i) {
            const bool last = i + 1 == seq.steps.size();
            try {
                commit_catalogue(seq.steps[i]);
                EXPECT_FALSE(last) << "the last step was committed";
            } catch (const std::exception& e) {
                EXPECT_TRUE(last) << "step " << i << ": " << e.what();
                EXPECT_NE(std::string(e.what()).find(seq.refusal), std::string::npos) << e.what();
            }
        }
        EXPECT_NO_THROW(login("root", "toor"));
    }
    // The request that takes a user out of groups counts the same way: the
    // members without password do not keep root's group from being the last.
    {
        auto admin = login("root", "toor");
        EXPECT_ANY_THROW(admin->user_groups(root, {}, {group_id("root")}));
    }
    EXPECT_NO_THROW(login("root", "toor"));
}

// A catalogue that lost root's way in (changed behind the server's rules, or
// by an older server): setting the root password gives root group "root"
// back, and the server's database holds it again; a catalogue without the
// server's database is refused with the reason, nothing changed.
TEST_F(CatalogueServer, SettingTheRootPasswordGivesRootBackTheServer)
{
    using trel::ServerDefinition;
    DatabaseServer& s = start_with_root();
    const auto take_group = [](trel::group_set& groups, const trel::obj_id& group) {
        std::erase_if(groups, [&](const trel::ref<trel::DBGroup>& g) { return g.object_id() == group; });
    };
    {
        // The server's own client is not held to the rules.
        std::lock_guard lock(s.server_mutex());
        ServerDefinition& d = *s.get_serverdef();
        const trel::obj_id g = d.groups[group_id("root")].object_id();
        trel::DBUser* r = d.users[user_id("root")].ptr_t();
        ServerDefinition::DatabaseDefinition* own = d.models[database_name::server].ptr_t();
        take_group(r->groups(), g);
        take_group(own->groups(), g);
        trel::ref<trel::DBGroup> dropped = d.groups[group_id("root")];
        dropped.ptr_t();
        d.groups.erase(group_id("root"));
        s.serverdb().updated(trel::obj_ref(&ServerDefinition::kmv_class, &d));
        s.serverdb().updated(trel::obj_ref(&trel::DBUser::kmv_class, r));
        s.serverdb().updated(trel::obj_ref(&ServerDefinition::DatabaseDefinition::kmv_class, own));
        s.serverdb().commit_all();
        dropped.free();
    }
    stop();
    start();
    EXPECT_ANY_THROW(login("root", "toor"));

    bool given = false;
    EXPECT_TRUE(server->set_root_password(password("again"), &given));
    EXPECT_TRUE(given);
    EXPECT_NO_THROW(login("root", "again"));
    // Set again: nothing to give back.
    EXPECT_TRUE(server->set_root_password(password("again"), &given));
    EXPECT_FALSE(given);
    stop();
    start();
    EXPECT_NO_THROW(login("root", "again"));
    EXPECT_TRUE(trel::share_group(server->get_user(user_id("root"))->groups(),
                                  server->get_domdef(database_name::server)->groups()));

    {
        std::lock_guard lock(server->server_mutex());
        ServerDefinition& d = *server->get_serverdef();
        d.models[database_name("elsewhere")] = d.models[database_name::server];
        d.models.erase(database_name::server);
        server->serverdb().updated(trel::obj_ref(&ServerDefinition::kmv_class, &d));
        server->serverdb().commit_all();
    }
    try {
        server->set_root_password(password("third"), &given);
        ADD_FAILURE() << "set";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no database \"trel::server\""), std::string::npos) << e.what();
    }
    EXPECT_TRUE(server->get_user(user_id("root"))->password() == password("again"));
}

} // namespace database_server_test
