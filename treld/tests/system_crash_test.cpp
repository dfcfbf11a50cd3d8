// treld killed with SIGKILL after it created a database and served commits
// and refusals: the restart logs no error line (the log files are read),
// every acknowledged object is there, and the transaction-index files hold
// no run of unwritten items.

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "error/server_exceptions.h"
#include "rfx/descriptors/cls.h"
#include "rfx/objects/obj_ref.h"
#include "store/tests/store_test_support.h"
#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace crashsystem {

struct note {
    note() = default;
    explicit note(std::int32_t n) : number(n) {}
    virtual ~note() = default;
    std::int32_t number = 0;

    static void kmv_class_init(trel::cls<note>& c) { c.member(&note::number, "number"); }
    static inline trel::cls<note> kmv_class{"crashsystem::note"};
};

namespace {

using treld_test::child;

struct odb_freeing {
    void operator()(trel::odb* db) const
    {
        db->free_all();
        delete db;
    }
};
using client = std::unique_ptr<trel::odb, odb_freeing>;

const trel::database_name notes("notes");

// Every line of the server's log files that the error category wrote.
std::vector<std::string> error_lines(const std::string& log_dir)
{
    std::vector<std::string> found;
    for (const auto& f : std::filesystem::directory_iterator(log_dir)) {
        std::istringstream in(treld_test::read_file(f.path().string()));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("error|", 0) == 0)
                found.push_back(f.path().filename().string() + ": " + line);
    }
    return found;
}

TEST(SystemCrash, ARestartAfterAKillLogsNoErrorAndKeepsEveryAcknowledgedObject)
{
    trel::testkit::temp_dir home;
    const int port = treld_test::free_port();
    const std::string base = home / "srv";
    const treld_test::finished made = treld_test::run(
        {TRELD_PROGRAM, "create", base, std::to_string(port), "--set-root-password", "--"}, home.path(), home.path(),
        "crash-secret\n");
    ASSERT_EQ(made.status, 0) << made.output;
    const auto serve = [&] {
        auto server = std::make_unique<child>(std::vector<std::string>{TRELD_PROGRAM, "-f", base + "/trel.config"},
                                              home.path(), home.path());
        EXPECT_TRUE(server->wait_for("Server started from")) << server->output();
        return server;
    };
    const auto login = [&](const trel::database_name& db) {
        return client(new trel::odb("127.0.0.1", port, db, trel::user_id("root"), trel::password("crash-secret")));
    };

    auto server = serve();
    login(trel::database_name::server)->create_database(notes, trel::group_id("root"));
    std::vector<std::pair<trel::obj_id, std::int32_t>> stored;
    {
        auto c = login(notes);
        c->define(note::kmv_class);
        for (int i = 0; i < 20; ++i) {
            auto* n = new note(i);
            c->commit(trel::obj_ref(note::kmv_class, n));
            stored.emplace_back(c->objectid(trel::obj_ref(note::kmv_class, n)), i);
        }
        // Refusals on the way are no errors either.
        trel::obj_ref target(&note::kmv_class, nullptr);
        EXPECT_THROW(c->request(target, trel::obj_id(0x5eed0000beef)), trel::exception_unknown_objects);
    }
    ::kill(server->pid(), SIGKILL);
    EXPECT_EQ(server->wait_exit(), 128 + SIGKILL);
    server.reset();
    // The lock file of the killed server is left; the next one takes it over.
    server = serve();
    {
        auto c = login(notes);
        for (const auto& [id, number] : stored) {
            trel::obj_ref target(&note::kmv_class, nullptr);
            const trel::obj_ref found = c->request(target, id);
            ASSERT_NE(found.ptr(), nullptr);
            EXPECT_EQ(static_cast<note*>(found.ptr())->number, number);
        }
    }
    EXPECT_EQ(error_lines(base + "/log"), std::vector<std::string>{});
    for (const auto& f : std::filesystem::recursive_directory_iterator(base + "/databases")) {
        if (f.path().filename() == "index.indx") {
            EXPECT_EQ(trel::testkit::walk_index(treld_test::read_file(f.path().string())).fault, "") << f.path();
        }
    }
    ::kill(server->pid(), SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->output();
}

} // namespace
} // namespace crashsystem
