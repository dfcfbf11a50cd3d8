// treld as a process in a temporary directory on a free loopback port: a
// client logs in as root over TCP, commits a small object graph and reads it
// back; SIGTERM stops the server in order, and after a restart the same
// objects are read again. The root password set from treld, and copies of a
// server's files started beside it.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ServerDefinition.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "platform/directory.h"
#include "platform/filepath.h"
#include "server/DatabaseServer.h"
#include "server/tests/catalogue_server_support.h"
#include "treld/tests/process_harness.h"
#include "testing/temp_dir.h"

namespace {

using cataloguetest::commit_chain;
using cataloguetest::read_chain;
using cataloguetest::sample_chain;
using treld_test::child;
using treld_test::finished;

class TreldEndToEnd : public ::testing::Test {
protected:
    std::string base() const { return home / "srv"; }
    std::string config() const { return base() + "/trel.config"; }

    // treld serving the server directory, until it prints that it started.
    std::unique_ptr<child> serve()
    {
        auto server = std::make_unique<child>(std::vector<std::string>{TRELD_PROGRAM, "-f", config()}, home.path(),
                                              home.path());
        EXPECT_TRUE(server->wait_for("Server started from")) << server->output();
        return server;
    }
    // SIGTERM, and the orderly stop to the end.
    static void stop(child& server)
    {
        ::kill(server.pid(), SIGTERM);
        EXPECT_EQ(server.wait_exit(), 0) << server.output();
        EXPECT_NE(server.output().find("Shutting down, exiting.\n"), std::string::npos) << server.output();
    }
    cataloguetest::client login(const std::string& pw)
    {
        return cataloguetest::client(
            new trel::odb("127.0.0.1", port, trel::database_name::server, trel::user_id("root"), trel::password(pw)));
    }

    trel::testkit::temp_dir home;
    int port = treld_test::free_port();
};

TEST_F(TreldEndToEnd, CommittedObjectsSurviveARestart)
{
    const finished made = treld_test::run(
        {TRELD_PROGRAM, "create", base(), std::to_string(port), "--set-root-password", "--"}, home.path(),
        home.path(), "s3cret\n");
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_FALSE(trel::filepath(base() + "/server/root.password").exists());

    {
        auto server = serve();
        auto db = login("s3cret");
        commit_chain(*db, "chain", sample_chain());
        // Read by a second client, from the server rather than a cache.
        auto reader = login("s3cret");
        EXPECT_EQ(read_chain(*reader, "chain"), sample_chain());
        EXPECT_ANY_THROW(login("wrong"));
        EXPECT_ANY_THROW(login(""));
        reader.reset();
        db.reset();
        stop(*server);
    }
    auto server = serve();
    auto db = login("s3cret");
    EXPECT_EQ(read_chain(*db, "chain"), sample_chain());
    db.reset();
    stop(*server);
}

// Without a password at create, root gets a generated one, found only in a
// file the owner can read; the empty password never logs in.
TEST_F(TreldEndToEnd, GeneratedRootPasswordLogsIn)
{
    const finished made =
        treld_test::run({TRELD_PROGRAM, "create", base(), std::to_string(port)}, home.path(), home.path());
    ASSERT_EQ(made.status, 0) << made.output;
    std::string generated = treld_test::read_file(base() + "/server/root.password");
    ASSERT_FALSE(generated.empty());
    generated.pop_back();

    auto server = serve();
    EXPECT_ANY_THROW(login(""));
    auto db = login(generated);
    EXPECT_TRUE(db->is_connected());
    db.reset();
    stop(*server);
}

// The root password set from treld: the next login with it succeeds. On a
// server without a user root (left so by a server that did not yet refuse
// to drop it) treld says why and ends with status 1.
TEST_F(TreldEndToEnd, SettingTheRootPasswordWorksOrSaysWhyNot)
{
    const finished made = treld_test::run(
        {TRELD_PROGRAM, "create", base(), std::to_string(port), "--set-root-password", "--"}, home.path(),
        home.path(), "s3cret\n");
    ASSERT_EQ(made.status, 0) << made.output;
    std::ofstream(home / "np.pw") << "n3w\n";
    const std::vector<std::string> set_password{TRELD_PROGRAM, "--set-root-password-file", home / "np.pw", "-f",
                                                config()};
    const finished set = treld_test::run(set_password, home.path(), home.path());
    EXPECT_EQ(set.status, 0) << set.output;
    EXPECT_NE(set.output.find("Setting root password and exiting.\n"), std::string::npos) << set.output;
    EXPECT_EQ(set.output.find("ERROR"), std::string::npos) << set.output;
    {
        auto server = serve();
        EXPECT_NO_THROW(login("n3w"));
        EXPECT_ANY_THROW(login("s3cret"));
        stop(*server);
    }

    // Root taken out through the server's own client, which no rule stops.
    {
        trel::DatabaseServer server("127.0.0.1", treld_test::free_port(), trel::directory(base() + "/server"),
                                    trel::directory(base() + "/databases"), {});
        trel::ServerDefinition* def = server.get_serverdef();
        ASSERT_NE(def, nullptr);
        def->users[trel::user_id("root")].free();
        def->users.erase(trel::user_id("root"));
        server.serverdb().updated(trel::obj_ref(&trel::ServerDefinition::kmv_class, def));
        server.serverdb().commit_all();
        server.shut_down();
        server.tidy();
    }
    const finished refused = treld_test::run(set_password, home.path(), home.path());
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("ERROR: the root password is not set: the server has no user 'root'.\n"),
              std::string::npos)
        << refused.output;
}

// Copies of a server's files, started on ports of their own while the
// original serves: a copy of the whole server base serves its own copies of
// the databases; a copy of the server directory alone, beside the original,
// refuses the databases the original holds (naming the directory) and
// serves the rest.
TEST_F(TreldEndToEnd, ACopyOfAServerNeverOpensTheOriginalsDatabases)
{
    namespace fs = std::filesystem;
    const finished made = treld_test::run(
        {TRELD_PROGRAM, "create", base(), std::to_string(port), "--set-root-password", "--"}, home.path(),
        home.path(), "s3cret\n");
    ASSERT_EQ(made.status, 0) << made.output;
    auto original = serve();
    {
        auto admin = login("s3cret");
        admin->create_database(trel::database_name("shop"), trel::group_id("root"));
    }
    {
        auto shop = cataloguetest::client(new trel::odb("127.0.0.1", port, trel::database_name("shop"),
                                                        trel::user_id("root"), trel::password("s3cret")));
        commit_chain(*shop, "chain", sample_chain());
    }
    fs::copy(base(), home / "srv-copy", fs::copy_options::recursive);
    // The copies run with the default databases directory, in the working
    // directory.
    fs::create_directory(home / "databases");
    fs::copy(base() + "/server", base() + "/server-beside", fs::copy_options::recursive);

    const auto shop_on = [&](int p) {
        return cataloguetest::client(new trel::odb("127.0.0.1", p, trel::database_name("shop"),
                                                   trel::user_id("root"), trel::password("s3cret")));
    };
    {
        const int copy_port = treld_test::free_port();
        child copy({TRELD_PROGRAM, std::to_string(copy_port), home / "srv-copy/server"}, home.path(), home.path());
        ASSERT_TRUE(copy.wait_for("Server started from")) << copy.output();
        auto shop = shop_on(copy_port);
        EXPECT_EQ(read_chain(*shop, "chain"), sample_chain());
        commit_chain(*shop, "copied", sample_chain());
        shop.reset();
        ::kill(copy.pid(), SIGTERM);
        EXPECT_EQ(copy.wait_exit(), 0) << copy.output();
    }
    {
        const int beside_port = treld_test::free_port();
        child beside({TRELD_PROGRAM, std::to_string(beside_port), base() + "/server-beside"}, home.path(),
                     home.path());
        ASSERT_TRUE(beside.wait_for("Server started from")) << beside.output();
        const std::string shop_dir = fs::weakly_canonical(base() + "/databases").string();
        try {
            shop_on(beside_port);
            ADD_FAILURE() << "two servers opened one database";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("The database directory '" + shop_dir + "/"), std::string::npos)
                << e.what();
        }
        EXPECT_NO_THROW(cataloguetest::client(new trel::odb("127.0.0.1", beside_port, trel::database_name::server,
                                                            trel::user_id("root"), trel::password("s3cret"))));
        ::kill(beside.pid(), SIGTERM);
        EXPECT_EQ(beside.wait_exit(), 0) << beside.output();
    }
    auto shop = shop_on(port);
    EXPECT_EQ(read_chain(*shop, "chain"), sample_chain());
    EXPECT_TRUE(read_chain(*shop, "copied").empty());
    shop.reset();
    stop(*original);
}

} // namespace
