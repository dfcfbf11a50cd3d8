// treld killed with SIGKILL after it created a database and served commits
// and refusals: the restart logs no error line (the log files are read),
// every acknowledged object is there, and the transaction-index files hold
// no run of unwritten items. An acknowledged field index is there after a
// kill with its options. A write past the file-size limit is an error to
// the client naming the cause, and the server goes on. A stop right after
// the server ran out of descriptors and lost a committing client ends
// cleanly.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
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
// `settings` replaces values of "trel.config" before the first start.
class served_home {
public:
    explicit served_home(const std::vector<std::pair<std::string, std::string>>& settings = {})
    {
        const treld_test::finished made =
            treld_test::run({TRELD_PROGRAM, "create", base, std::to_string(port), "--set-root-password", "--"},
                            home.path(), home.path(), "crash-secret\n");
        EXPECT_EQ(made.status, 0) << made.output;
        if (!settings.empty()) {
            std::string text = treld_test::read_file(base + "/trel.config");
            for (const auto& [name, value] : settings) {
                const std::string tag = "name=\"" + name + "\">";
                const std::size_t at = text.find(tag);
                const std::size_t end = at == std::string::npos ? at : text.find('<', at);
                EXPECT_NE(end, std::string::npos) << name;
                if (end != std::string::npos)
                    text.replace(at + tag.size(), end - at - tag.size(), value);
            }
            std::ofstream(base + "/trel.config") << text;
        }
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

// Under a file-size limit the data file, or the transaction index, cannot
// grow: the commit that needs it is refused with the cause in words (not as
// a damaged file), the server reads and serves on, and nothing acknowledged
// is lost.
TEST(SystemCrash, AWritePastTheFileSizeLimitIsAnErrorToTheClient)
{
    struct fsize_case {
        const char* name;
        rlim_t limit;
        // Each commit stores this many blobs of this many bytes.
        int per_commit;
        std::size_t bytes;
        // Said by the refusal: which write failed.
        const char* names;
    };
    const fsize_case cases[] = {
        {"the data file", 8 << 20, 1, 256 << 10, "The database cannot grow"},
        // An index record holds an item per object beside a copy of the
        // data (when the data is small): many small objects fill the index
        // first.
        {"the transaction index", 512 << 10, 400, 16, "The database cannot grow: its transaction index"},
    };
    for (const fsize_case& fc : cases) {
        SCOPED_TRACE(fc.name);
        served_home h;
        std::vector<trel::obj_id> kept;
        auto c = h.login(notes);
        c->define(blob::kmv_class);
        const auto commit_blobs = [&] {
            std::vector<trel::obj_ref> made;
            for (int i = 0; i < fc.per_commit; ++i)
                made.emplace_back(blob::kmv_class, new blob(fc.bytes));
            c->commit(made);
            for (const trel::obj_ref& b : made)
                kept.push_back(c->objectid(b));
        };
        commit_blobs();
        const rlimit small{fc.limit, fc.limit};
        ASSERT_EQ(::prlimit(h.server->pid(), RLIMIT_FSIZE, &small, nullptr), 0);
        std::string refusal;
        bool corrupt = false;
        bool named = false;
        for (int i = 0; i < 64 && refusal.empty(); ++i) {
            try {
                commit_blobs();
            } catch (const trel::exception_corrupt_index_file& e) {
                corrupt = true;
                refusal = e.what();
            } catch (const trel::exception_database_limits_exceeded& e) {
                // A refusal of its own class, not an unknown failure.
                named = true;
                refusal = e.what();
            } catch (const std::exception& e) {
                refusal = e.what();
            }
        }
        EXPECT_FALSE(corrupt) << refusal;
        EXPECT_TRUE(named) << refusal;
        EXPECT_NE(refusal.find("File too large"), std::string::npos) << refusal;
        EXPECT_NE(refusal.find(fc.names), std::string::npos) << refusal;
        EXPECT_EQ(::kill(h.server->pid(), 0), 0);
        {
            // Some of them read back whole (the count after the restart
            // covers the others).
            auto reader = h.login(notes);
            for (std::size_t i = 0; i < kept.size(); i += 1 + kept.size() / 64) {
                const trel::obj_id& id = kept[i];
                trel::obj_ref target(&blob::kmv_class, nullptr);
                const trel::obj_ref found = reader->request(target, id);
                ASSERT_NE(found.ptr(), nullptr);
                EXPECT_EQ(static_cast<blob*>(found.ptr())->text.size(), fc.bytes);
            }
        }
        c.reset();
        EXPECT_EQ(h.stop(), 0) << h.server->output();
        h.serve();
        EXPECT_EQ(h.login(notes)->count("crashsystem::blob"), kept.size());
        EXPECT_EQ(h.stop(), 0) << h.server->output();
    }
}

// Descriptors held by the process, counted in /proc.
std::size_t open_descriptors(int pid)
{
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// A connection that sends nothing; -1 when it cannot be made.
int idle_connection(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// The environment variable set for the scope, as it was after.
class scoped_env {
public:
    scoped_env(const char* name, const std::string& value) : _name(name)
    {
        if (const char* was = std::getenv(name))
            _was = was;
        ::setenv(name, value.c_str(), 1);
    }
    ~scoped_env()
    {
        if (_was)
            ::setenv(_name, _was->c_str(), 1);
        else
            ::unsetenv(_name);
    }
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

private:
    const char* _name;
    std::optional<std::string> _was;
};

// The sanitizers' reports in a server's output.
std::vector<std::string> sanitizer_reports(const std::string& output)
{
    std::vector<std::string> found;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.find("runtime error:") != std::string::npos || line.find("Sanitizer") != std::string::npos)
            found.push_back(line);
    return found;
}

TEST(SystemCrash, AStopAfterTheDescriptorsRanOutAndACommitterWasKilledEndsCleanly)
{
    // Every connection is taken, for as long as it likes: the process's
    // descriptor limit is what refuses the next one.
    constexpr int descriptor_limit = 128;
    // The checker of dynamic types needs a descriptor of its own for each
    // check: the shim skips the check while none is left. It is loaded
    // before the address checker's run-time, which must then be told that
    // this is meant.
    const char* asan = std::getenv("ASAN_OPTIONS");
    scoped_env link_order("ASAN_OPTIONS",
                          (asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0");
    scoped_env preload("LD_PRELOAD", TRELD_VPTR_CHECK_SHIM);
    served_home h({{"max_connections", "100000"}, {"login_seconds", "0"}});
    auto admin = h.login(notes);
    admin->define(blob::kmv_class);
    admin->commit(trel::obj_ref(blob::kmv_class, new blob(16)));

    // A client committing large records without end, in a process of its
    // own so that it can be killed in the middle of a commit.
    const pid_t committer = ::fork();
    ASSERT_GE(committer, 0);
    if (committer == 0) {
        try {
            auto c = h.login(notes);
            for (;;)
                c->commit(trel::obj_ref(blob::kmv_class, new blob(512 << 10)));
        } catch (...) {
        }
        ::_exit(1);
    }

    const rlimit few{descriptor_limit, descriptor_limit};
    ASSERT_EQ(::prlimit(h.server->pid(), RLIMIT_NOFILE, &few, nullptr), 0);
    // Idle connections until the server accepts no more: the rest wait in
    // its backlog.
    std::vector<int> idle;
    for (int i = 0; i < descriptor_limit; ++i) {
        const int s = idle_connection(h.port);
        ASSERT_GE(s, 0);
        idle.push_back(s);
    }
    EXPECT_TRUE(treld_test::eventually(
        [&] { return open_descriptors(h.server->pid()) >= std::size_t(descriptor_limit); }))
        << open_descriptors(h.server->pid());

    // A field index needs a file of its own: the request is refused with
    // the cause.
    std::string refusal;
    try {
        admin->create_index(trel::cls_id("crashsystem::blob"), trel::field_name("text"), trel::index_type::btree,
                            trel::option_set());
    } catch (const std::exception& e) {
        refusal = e.what();
    }
    EXPECT_NE(refusal.find("Too many open files"), std::string::npos) << refusal;

    for (int s : idle)
        ::close(s);
    admin.reset();
    ::kill(committer, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(committer, &status, 0), committer);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the committing client ended before it was killed";
    // At once: the server stops while it still releases the connections
    // and the killed client's session.
    EXPECT_EQ(h.stop(), 0) << h.server->output();
    EXPECT_EQ(sanitizer_reports(h.server->output()), std::vector<std::string>{}) << h.server->output();
}

} // namespace
} // namespace crashsystem
