// A restore cut at a random moment, as a DBA cuts it: one ^C, two ^C or
// SIGTERM to trel, or kill -9 of treld (restarted at once). Whatever the
// moment, trel ends, its report matches the database a few seconds later
// (nothing of the backup, all of it, or exactly what the report says may be
// left), and the same restore run again completes it: the objects, the
// names and the classes of a restore that was never cut.
//
// Each round prints its seed, and TREL_RESTORE_CUT_SEED runs one round
// again. The backup holds a few thousand points, so that the suite stays
// cheap; TREL_RESTORE_CUT_POINTS (500000 for the size a DBA sees) and
// TREL_RESTORE_CUT_ROUNDS make it as large as wanted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "shell/tests/classes_fixture.h"
#include "shell/tests/trel_process.h"

#include <sys/stat.h>

namespace restore_cut_process_test {

using namespace classes_fixture;
using clock_type = std::chrono::steady_clock;

std::uint64_t from_environment(const char* name, std::uint64_t otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::stoull(text) : otherwise;
}

// Named objects, one referring to another.
struct tag {
    std::string label;
    trel::ref<tag> next;
    static void kmv_class_init(trel::cls<tag>& c)
    {
        c.member(&tag::label, "label");
        c.member(&tag::next, "next");
    }
    static inline trel::cls<tag> kmv_class{"restore_cut_test::tag"};
};

// The objects of a text backup with what follows them (the names): all
// but its header, which holds the date; without the ids of the XML
// objects, which each writing process numbers anew.
std::string objects_of(const std::string& backup)
{
    const auto from = backup.find("\n[\n");
    if (from == std::string::npos || backup.find("\n]\n") == std::string::npos)
        return "(no objects) " + backup.substr(0, 200);
    std::string text = backup.substr(from);
    const std::string key = " id=\"";
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size()))
        text.erase(at + key.size(), text.find('"', at + key.size()) - at - key.size());
    return text;
}

// What a database holds of a backup: its objects and names (as a text
// backup writes them) and its classes.
struct held {
    std::string objects;
    std::set<std::string> classes;
    bool operator==(const held&) const = default;
};
std::ostream& operator<<(std::ostream& out, const held& h)
{
    out << h.objects.size() << " bytes of objects and names, classes:";
    for (const std::string& c : h.classes)
        out << " " << c;
    return out;
}

class RestoreCut : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(server.root_password().empty());
        ASSERT_TRUE(server.start());
    }

    // trel logged in as root to the database of this test's server; the
    // output after the login line.
    std::string on(const std::string& database, const std::string& lines)
    {
        const auto r = runner.run(trel_runner::login_args(server, database), server.root_password() + "\n" + lines);
        const std::string login = trel_runner::logging_in(server, database);
        return r.output.rfind(login, 0) == 0 ? r.output.substr(login.size()) : "(no login) " + r.output;
    }
    std::unique_ptr<treld_test::child> started(const std::string& database, const std::string& lines)
    {
        std::vector<std::string> args{TREL_PROGRAM};
        for (const std::string& a : trel_runner::login_args(server, database))
            args.push_back(a);
        return std::make_unique<treld_test::child>(args, runner.home.path(), runner.cwd.path(),
                                                   server.root_password() + "\n" + lines);
    }
    void create(const std::string& database)
    {
        auto client = server.root_client();
        client->create_database(trel::database_name(database), trel::group_id("root"));
        client->close();
    }
    std::uint64_t points_in(const std::string& database)
    {
        auto client = server.root_client(database);
        client->load_types();
        const std::uint64_t n = client->db_types().empty() ? 0 : client->count("Point");
        client->free_all();
        return n;
    }
    std::set<std::string> classes_of(const std::string& database)
    {
        auto client = server.root_client(database);
        client->load_types();
        std::set<std::string> classes;
        for (const auto& [srl, cls] : client->db_types())
            classes.insert(cls.text());
        client->free_all();
        return classes;
    }
    // Backed up here rather than by trel: the same file, without a process
    // started for it.
    held holding(const std::string& database)
    {
        auto client = server.root_client(database);
        std::ostringstream out;
        client->backup_database(out, trel::odb::backup_options{});
        client->free_all();
        return {objects_of(out.str()), classes_of(database)};
    }
    // The count of points once it has stayed the same for the window (a
    // commit the server was still storing when trel ended has landed).
    std::uint64_t settled_points(const std::string& database, clock_type::duration window)
    {
        std::uint64_t last = points_in(database);
        for (auto since = clock_type::now(); clock_type::now() - since < window;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::uint64_t now = points_in(database);
            if (now != last) {
                last = now;
                since = clock_type::now();
            }
        }
        return last;
    }

    live_server server;
    trel_runner runner;
};

TEST_F(RestoreCut, EndsWholeOrAsItWasOrSaysWhatIsLeftAndARerunCompletesIt)
{
    const std::uint64_t points = from_environment("TREL_RESTORE_CUT_POINTS", 1000);
    const std::uint64_t rounds = from_environment("TREL_RESTORE_CUT_ROUNDS", 20);
    const std::uint64_t only_seed = from_environment("TREL_RESTORE_CUT_SEED", 0);
    const std::uint64_t only_delay = from_environment("TREL_RESTORE_CUT_MS", 0);

    // The source: points, persons, three named tags, a field index.
    const auto seeded = shell_server_test::seed_database(server, "cut_source", points);
    ASSERT_EQ(seeded.status, 0) << seeded.output;
    {
        auto db = server.root_client("cut_source");
        auto* first = new tag{"first", {}};
        auto* second = new tag{"second", trel::ref<tag>(trel::obj_ref(tag::kmv_class, first))};
        db->commit(trel::obj_ref(tag::kmv_class, second), trel::object_name("second tag"));
        db->commit(trel::obj_ref(tag::kmv_class, first), trel::object_name("first tag"));
        db->commit(trel::obj_ref(tag::kmv_class, new tag{"third", {}}), trel::object_name("third tag"));
        db->free_all();
    }
    ASSERT_EQ(on("cut_source", "create index Point::y\n"), "");
    ASSERT_EQ(on("cut_source", "backup -f=cut.trel\nbackup -f=cut.bin -b\n"), "");
    const std::string indices_said = "The backup's database had 1 field index, which a restore does not make; to "
                                     "make it:\n  create index Point::y\n";

    // A restore never cut, and how long it takes, from trel's start on;
    // how long trel takes to log in and end.
    create("cut_reference");
    auto began = clock_type::now();
    ASSERT_EQ(on("cut_reference", ""), "");
    const auto logged_in = clock_type::now() - began;
    began = clock_type::now();
    ASSERT_EQ(on("cut_reference", "restore -f=cut.trel\n"), indices_said);
    const auto whole_restore = clock_type::now() - began;
    const held whole = holding("cut_reference");
    ASSERT_NE(whole.objects.find("third tag"), std::string::npos)
        << whole.objects.substr(whole.objects.size() - std::min<std::size_t>(whole.objects.size(), 3000));
    ASSERT_FALSE(whole.classes.empty());
    ASSERT_EQ(points_in("cut_reference"), points);

    // What the source holds besides the points: four persons and two
    // employees of the seed, three tags.
    const std::uint64_t others = 9;
    const char* kinds[] = {"one ^C", "two ^C", "SIGTERM", "kill -9 of treld"};
    std::map<std::string, int> outcomes;
    for (std::uint64_t round = 0; round < rounds; ++round) {
        const std::uint64_t seed = only_seed ? only_seed : 1000 + round;
        std::mt19937_64 random(seed);
        const int kind = int(seed % 4);
        const bool records = (seed / 4) % 2 == 1;
        // From before the login is over to after the restore is.
        // (TREL_RESTORE_CUT_MS: that many milliseconds instead.)
        const auto delay =
            only_delay ? std::chrono::microseconds(only_delay * 1000)
                       : std::chrono::duration_cast<std::chrono::microseconds>(
                             logged_in * 0.8 + (whole_restore * 1.1 - logged_in * 0.8) *
                                                   std::uniform_real_distribution<double>(0.0, 1.0)(random));
        const std::string database = fmt::format("cut_{}", seed);
        SCOPED_TRACE(fmt::format("seed {} (TREL_RESTORE_CUT_SEED={}): {} after {} ms, {} form", seed, seed,
                                 kinds[kind], delay.count() / 1000, records ? "record" : "text"));
        create(database);
        const std::string restore_line = records ? "restore -f=cut.bin -b\n" : "restore -f=cut.trel\n";
        auto restore = started(database, restore_line);
        std::this_thread::sleep_for(delay);
        if (kind == 3) {
            server.kill_hard();
        } else {
            ::kill(restore->pid(), kind == 2 ? SIGTERM : SIGINT);
            if (kind == 1) {
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 400)(random)));
                ::kill(restore->pid(), SIGINT);
            }
        }
        // trel ends whatever the moment: it waits for no server that is gone.
        const int status = restore->wait_exit(std::chrono::seconds(120));
        ASSERT_NE(status, -1) << "trel did not end: " << restore->output();
        if (kind == 3) {
            ASSERT_TRUE(server.start()) << "treld did not start again after kill -9";
        }
        const std::string said = restore->output();

        // The report against the database a few seconds later.
        const std::uint64_t now =
            settled_points(database, std::max<clock_type::duration>(std::chrono::milliseconds(500), whole_restore / 4));
        const auto said_that = [&](const std::string& text) { return said.find(text) != std::string::npos; };
        std::string outcome;
        // A restore that ended whole printed the source's index list (what
        // follows may be the shell's word of a server gone since); one cut
        // where it changed the database says so in its ERROR line; any
        // other report (cut while the backup was read, or before the
        // restore began, or no restore at all) left the database as it was.
        if (said_that(indices_said)) {
            outcome = "whole";
            EXPECT_EQ(said.find("ERROR: Restore"), std::string::npos) << said;
            EXPECT_EQ(holding(database), whole) << said;
        } else if (said_that("ERROR: Restore failed: ") && !said_that("nothing was restored")) {
            outcome = "cut, rerun needed";
            EXPECT_TRUE(said_that("the same restore run again completes it")) << said;
            if (said_that("no object was restored")) {
                EXPECT_EQ(now, 0u) << said;
            } else if (said_that("objects were restored")) {
                EXPECT_EQ(now, points) << said;
            } else {
                EXPECT_TRUE(now == 0 || now == points) << now << " points; " << said;
            }
            if (!said_that("classes were defined") && !said_that("classes defined") && !said_that("may be too")) {
                EXPECT_TRUE(classes_of(database).empty()) << said;
            }
        } else {
            outcome = "as it was";
            EXPECT_EQ(now, 0u) << said;
            EXPECT_TRUE(classes_of(database).empty()) << said;
            // Said in words, unless no restore ran at all.
            if (said_that("Restore")) {
                EXPECT_TRUE(said_that("nothing was restored")) << said;
            }
        }
        ++outcomes[outcome];
        std::cout << fmt::format("seed {}: {} after {} ms ({} form): {}\n", seed, kinds[kind], delay.count() / 1000,
                                 records ? "record" : "text", outcome);
        // What a cut restore said, for the reader of the log.
        if (only_seed || outcome != "whole")
            std::cout << said;
        std::cout << std::flush;

        // Run again, it completes what is left.
        const std::string again = on(database, restore_line);
        EXPECT_EQ(again.find("ERROR"), std::string::npos) << again;
        EXPECT_NE(again.find(indices_said), std::string::npos) << again;
        if (now == points) {
            EXPECT_EQ(again.find(fmt::format("Restore completed an earlier restore of this backup: the database held "
                                             "its {} objects already",
                                             points + others)),
                      0u)
                << again;
        }
        EXPECT_EQ(holding(database), whole) << said << again;
        if (only_seed)
            break;
    }
    for (const auto& [outcome, n] : outcomes)
        std::cout << outcome << ": " << n << "\n";
}

// SIGTERM in each phase of a large restore ends the shell about a second
// after its connection is closed, bounded against the end of a shell whose
// request gets no answer at all (the connection closed a second after the
// signal) in the same test: while the backup is read (here from a FIFO
// that stops in the middle), and while it is stored (once its classes are
// defined, the commit of its objects is being built and sent).
TEST_F(RestoreCut, ASignalInAnyPhaseEndsTheShellAboutASecondAfterItsConnectionIsClosed)
{
    const std::uint64_t points = from_environment("TREL_RESTORE_PHASE_POINTS", 100000);
    const auto seeded = shell_server_test::seed_database(server, "phase_source", points);
    ASSERT_EQ(seeded.status, 0) << seeded.output;
    ASSERT_EQ(on("phase_source", "backup -f=phase.trel\n"), "");
    const std::string backup = treld_test::read_file(runner.cwd / "phase.trel");
    ASSERT_GT(backup.size(), 1000u);

    using shell_signal_test::trel_process;
    const auto logged_in = [&](const std::string& database) {
        std::vector<std::string> args{TREL_PROGRAM};
        for (const std::string& a : trel_runner::login_args(server, database))
            args.push_back(a);
        auto trel = std::make_unique<trel_process>(args, runner.home.path(), runner.cwd.path());
        trel->write(server.root_password() + "\nversion\n");
        EXPECT_TRUE(trel->wait_for("treld", std::chrono::seconds(60))) << trel->output();
        return trel;
    };
    const auto ended_after = [](trel_process& trel) {
        const auto signalled = clock_type::now();
        ::kill(trel.pid(), SIGTERM);
        EXPECT_EQ(trel.wait_exit(std::chrono::seconds(120)), 128 + SIGTERM) << trel.output();
        return std::chrono::duration<double>(clock_type::now() - signalled).count();
    };

    // A request the server never answers: the shell closes the connection
    // a second after the signal and ends.
    double idle = 0;
    {
        auto trel = logged_in("phase_source");
        server.pause();
        trel->write("count <Point>()\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        idle = ended_after(*trel);
        server.resume();
    }
    const double bound = idle * 1.5 + 1.0;

    // While the backup is read: half of it is in the FIFO, the rest never
    // comes.
    double reading = 0;
    {
        create("phase_reading");
        const std::string fifo = runner.cwd / "phase.fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        auto trel = logged_in("phase_reading");
        trel->write("restore < phase.fifo\n");
        {
            std::ofstream writer(fifo, std::ios::binary);
            writer.write(backup.data(), static_cast<std::streamsize>(backup.size() / 2));
            writer.flush();
            reading = ended_after(*trel);
        }
        EXPECT_NE(trel->output().find("ERROR: Restore interrupted; nothing was restored."), std::string::npos)
            << trel->output();
        EXPECT_EQ(points_in("phase_reading"), 0u);
    }

    // While it is stored: the backup's classes are defined, and the commit
    // of its objects follows.
    double storing = 0;
    {
        create("phase_storing");
        auto trel = logged_in("phase_storing");
        trel->write("restore -f=phase.trel\n");
        EXPECT_TRUE(treld_test::eventually([&] { return !classes_of("phase_storing").empty(); },
                                           std::chrono::minutes(2)));
        storing = ended_after(*trel);
        EXPECT_NE(trel->output().find("ERROR: Restore failed: "), std::string::npos) << trel->output();
        EXPECT_NE(trel->output().find("the same restore run again completes it"), std::string::npos)
            << trel->output();
    }
    std::cout << fmt::format("SIGTERM to the end of trel: an unanswered request {:.2f} s, reading the backup "
                             "{:.2f} s, storing it {:.2f} s (bound {:.2f} s)\n",
                             idle, reading, storing, bound);
    EXPECT_LT(reading, bound);
    EXPECT_LT(storing, bound);
}

} // namespace restore_cut_process_test
