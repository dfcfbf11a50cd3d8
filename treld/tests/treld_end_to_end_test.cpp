// treld as a process in a temporary directory on a free loopback port: a
// client logs in as root over TCP, commits a small object graph and reads it
// back; SIGTERM stops the server in order, and after a restart the same
// objects are read again.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include "catalogue/password.h"
#include "client/odb.h"
#include "platform/filepath.h"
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

} // namespace
