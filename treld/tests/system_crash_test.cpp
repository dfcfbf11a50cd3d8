// treld killed with SIGKILL after it created a database and served commits
// and refusals: the restart logs no error line (the log files are read),
// every acknowledged object is there, and the transaction-index files hold
// no run of unwritten items. An acknowledged field index is there after a
// kill with its options. A write past the file-size limit is an error to
// the client, and the server goes on.

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/name_types.h"
#include "catalogue/option.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "error/server_exceptions.h"
#include "rfx/descriptors/cls.h"
#include "rfx/objects/obj_ref.h"
#include "server/types/index_desc.h"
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

struct blob {
    blob() = default;
    explicit blob(std::size_t n) : text(n, 'b') {}
    virtual ~blob() = default;
    std::string text;

    static void kmv_class_init(trel::cls<blob>& c) { c.member(&blob::text, "text"); }
    static inline trel::cls<blob> kmv_class{"crashsystem::blob"};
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

// A server of its own in a temporary home, with the database "notes".
class served_home {
public:
    served_home()
    {
        const treld_test::finished made =
            treld_test::run({TRELD_PROGRAM, "create", base, std::to_string(port), "--set-root-password", "--"},
                            home.path(), home.path(), "crash-secret\n");
        EXPECT_EQ(made.status, 0) << made.output;
        serve();
        login(trel::database_name::server)->create_database(notes, trel::group_id("root"));
    }
    void serve()
    {
        server = std::make_unique<child>(std::vector<std::string>{TRELD_PROGRAM, "-f", base + "/trel.config"},
                                         home.path(), home.path());
        EXPECT_TRUE(server->wait_for("Server started from")) << server->output();
    }
    client login(const trel::database_name& db) const
    {
        return client(new trel::odb("127.0.0.1", port, db, trel::user_id("root"), trel::password("crash-secret")));
    }
    // SIGTERM, and the exit status.
    int stop()
    {
        ::kill(server->pid(), SIGTERM);
        return server->wait_exit();
    }

    trel::testkit::temp_dir home;
    const int port = treld_test::free_port();
    const std::string base = home / "srv";
    std::unique_ptr<child> server;
};

std::vector<trel::obj_id> commit_notes(trel::odb& c, int first, int n)
{
    std::vector<trel::obj_id> made;
    for (int i = first; i < first + n; ++i) {
        auto* x = new note(i);
        c.commit(trel::obj_ref(note::kmv_class, x));
        made.push_back(c.objectid(trel::obj_ref(note::kmv_class, x)));
    }
    return made;
}

// The field indices a listing shows for the class, with their options:
// "name cache_size=N".
std::vector<std::string> listed_fields(trel::odb& c, const std::string& cls)
{
    std::vector<std::string> out;
    const trel::indices* listed = c.indices(".*");
    if (!listed)
        return out;
    for (const trel::type_index* t : *listed) {
        if (t->type().text() != cls)
            continue;
        for (auto f = t->mbr_begin(); f != t->mbr_end(); ++f) {
            const trel::option* cs = (*f)->options().find("cache_size");
            out.push_back((*f)->name().text() + " cache_size=" + (cs && cs->value() ? cs->value()->str() : "-"));
        }
    }
    return out;
}

TEST(SystemCrash, AnAcknowledgedFieldIndexIsThereAfterAKillWithItsOptions)
{
    served_home h;
    {
        auto c = h.login(notes);
        c->define(note::kmv_class);
        commit_notes(*c, 0, 20);
        trel::option_set options;
        options.add(trel::option("cache_size", 5000));
        c->create_index(trel::cls_id("crashsystem::note"), trel::field_name("number"), trel::index_type::btree,
                        options);
        // One more commit of a class the database knows: nothing else stores
        // the catalogue before the kill.
        commit_notes(*c, 20, 1);
    }
    ::kill(h.server->pid(), SIGKILL);
    EXPECT_EQ(h.server->wait_exit(), 128 + SIGKILL);
    h.serve();
    {
        auto c = h.login(notes);
        EXPECT_EQ(listed_fields(*c, "crashsystem::note"),
                  std::vector<std::string>{"crashsystem::note::number cache_size=5000"});
    }
    EXPECT_EQ(h.stop(), 0) << h.server->output();
}

// Under a file-size limit the data file cannot grow: the commit that needs
// it is refused with the cause in words, the server reads and serves on,
// and nothing acknowledged is lost.
TEST(SystemCrash, AWritePastTheFileSizeLimitIsAnErrorToTheClient)
{
    served_home h;
    std::vector<trel::obj_id> kept;
    auto c = h.login(notes);
    c->define(blob::kmv_class);
    const auto commit_blob = [&] {
        auto* b = new blob(256 << 10);
        c->commit(trel::obj_ref(blob::kmv_class, b));
        kept.push_back(c->objectid(trel::obj_ref(blob::kmv_class, b)));
    };
    commit_blob();
    const rlimit small{8 << 20, 8 << 20};
    ASSERT_EQ(::prlimit(h.server->pid(), RLIMIT_FSIZE, &small, nullptr), 0);
    std::string refusal;
    for (int i = 0; i < 64 && refusal.empty(); ++i) {
        try {
            commit_blob();
        } catch (const std::exception& e) {
            refusal = e.what();
        }
    }
    EXPECT_NE(refusal.find("File too large"), std::string::npos) << refusal;
    EXPECT_EQ(::kill(h.server->pid(), 0), 0);
    {
        auto reader = h.login(notes);
        for (const trel::obj_id& id : kept) {
            trel::obj_ref target(&blob::kmv_class, nullptr);
            const trel::obj_ref found = reader->request(target, id);
            ASSERT_NE(found.ptr(), nullptr);
            EXPECT_EQ(static_cast<blob*>(found.ptr())->text.size(), std::size_t(256 << 10));
        }
    }
    c.reset();
    EXPECT_EQ(h.stop(), 0) << h.server->output();
    h.serve();
    EXPECT_EQ(h.login(notes)->count("crashsystem::blob"), kept.size());
    EXPECT_EQ(h.stop(), 0) << h.server->output();
}

} // namespace
} // namespace crashsystem
