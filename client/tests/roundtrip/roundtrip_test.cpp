// A backup is the database, for every class shape: generated databases
// (shape_generator.h: random classes known only from their descriptions,
// one to three stored versions each with objects of every version in
// random order, pointers and references in cycles and dangling, names) are
// stored through run-time objects, backed up in both forms through the
// library (and, every few seeds, through the shell), restored into empty
// databases, and read back by a process that never registered a class:
// every field of every object bit for bit, the names and the classes (by
// serializer id) must be the generated ones, and a second backup of each
// copy must equal the first once the dates and the ids of the frame objects
// are set aside. The compiled classes of trel_roundtrip_compiled (one of
// every member kind, defined by the program or recorded by its commits) go
// the same way, and the shell prints their array of
// embedded classes in every format.
//
// The seeds run are printed; a failure names its seed. The suite runs 200,
// four to a database; TREL_ROUNDTRIP_SEEDS=n (and TREL_ROUNDTRIP_FIRST_SEED
// to start elsewhere, TREL_ROUNDTRIP_BATCH=1 to replay one seed alone) runs
// others, and `make roundtrip` a few thousand from a new first seed.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/local_model.h"
#include "client/tests/live_treld.h"
#include "client/tests/roundtrip/shape_generator.h"
#include "client/tests/roundtrip/value_tree.h"
#include "client/trel_backup.h"
#include "query/SelectAll.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/internalized_instance.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/xml/srl_xml.h"
#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"
#include "trel/rfx.h"

namespace roundtrip {
namespace {

livetreld::live_treld* server = nullptr;

// Where the time of the seeds goes, printed at the end of a test with
// TREL_ROUNDTRIP_TIMES set.
class phase_times {
public:
    class lap {
    public:
        explicit lap(const char* phase) : _phase(phase), _start(std::chrono::steady_clock::now()) {}
        ~lap() { totals()[_phase] += std::chrono::steady_clock::now() - _start; }

    private:
        const char* _phase;
        std::chrono::steady_clock::time_point _start;
    };
    static void report()
    {
        if (std::getenv("TREL_ROUNDTRIP_TIMES"))
            for (const auto& [phase, total] : totals())
                std::cout << "[ time     ] " << phase << ": " << std::chrono::duration<double>(total).count() << " s"
                          << std::endl;
        totals().clear();
    }

private:
    static std::map<std::string, std::chrono::steady_clock::duration>& totals()
    {
        static std::map<std::string, std::chrono::steady_clock::duration> t;
        return t;
    }
};

// ---- the reader ---------------------------------------------------------------

// What a database holds, as one text: its classes (class id and serializer
// id of each stored version), every object's values, and the names.
std::string dump_of(trel::odb& db)
{
    db.load_types();
    std::ostringstream out;
    std::set<std::string> classes;
    std::set<trel::cls_id> class_ids;
    for (const auto& [srl, cls] : db.db_types()) {
        classes.insert("class " + cls.text() + " " + static_cast<std::string>(srl));
        class_ids.insert(cls);
    }
    for (const std::string& c : classes)
        out << c << '\n';
    std::map<trel::obj_id, std::string> objects;
    std::vector<trel::internalized_instance> batch;
    const trel::obj_ref target(&trel::cls_reg::get_cls_base<std::vector<trel::internalized_instance>>(), &batch);
    for (const trel::cls_id& cls : class_ids) {
        batch.clear();
        db.select(target, new trel::SelectAll(cls, trel::SelectAll::no_limit, 0), trel::fetch_options());
        while (true) {
            for (const trel::internalized_instance& i : batch)
                objects[i.id()] = print(read_object(i));
            batch.clear();
            if (!db.last_query_has_more() || db.fetch(target, trel::fetch_options()) == 0)
                break;
        }
    }
    batch.clear();
    for (const auto& [id, text] : objects)
        out << "object " << text;
    for (const auto& [name, id] : db.objectmodel().client_if().object_names())
        out << "name " << name.text() << " -> " << static_cast<std::string>(id) << '\n';
    return out.str();
}

// A process forked before this one defines any class: it reads databases
// through the descriptions the server gives and nothing else.
class reader {
public:
    void start(int port)
    {
        int to[2];
        int from[2];
        ASSERT_EQ(::pipe(to), 0);
        ASSERT_EQ(::pipe(from), 0);
        _pid = ::fork();
        ASSERT_GE(_pid, 0);
        if (_pid == 0) {
            ::close(to[1]);
            ::close(from[0]);
            serve(port, to[0], from[1]);
            ::_exit(0);
        }
        ::close(to[0]);
        ::close(from[1]);
        _to = to[1];
        _from = from[0];
    }
    void stop()
    {
        if (_pid <= 0)
            return;
        ::close(_to);
        int status = 0;
        ::waitpid(_pid, &status, 0);
        ::close(_from);
        _pid = -1;
    }
    // The dump of the database, or the reader's failure.
    std::string read(const std::string& database)
    {
        const phase_times::lap timed("read back");
        const std::string line = database + "\n";
        if (::write(_to, line.data(), line.size()) != ssize_t(line.size()))
            return "(the reader is gone)";
        std::string text;
        char buffer[4096];
        while (!text.ends_with(end_mark)) {
            const ssize_t n = ::read(_from, buffer, sizeof buffer);
            if (n <= 0)
                return "(the reader ended) " + text;
            text.append(buffer, std::size_t(n));
        }
        text.resize(text.size() - end_mark.size());
        return text;
    }

private:
    static inline const std::string end_mark = "\n.\n";

    static void serve(int port, int in, int out)
    {
        std::string pending;
        char buffer[256];
        while (true) {
            const auto eol = pending.find('\n');
            if (eol == std::string::npos) {
                const ssize_t n = ::read(in, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                pending.append(buffer, std::size_t(n));
                continue;
            }
            const std::string database = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            std::string text;
            try {
                trel::odb db("127.0.0.1", port, trel::database_name(database), trel::user_id("root"),
                             trel::password(livetreld::live_treld::root_password));
                text = dump_of(db);
                db.free_all();
            } catch (const std::exception& e) {
                text = std::string("(reading failed: ") + e.what() + ")";
            }
            text += end_mark;
            for (std::size_t done = 0; done < text.size();) {
                const ssize_t n = ::write(out, text.data() + done, text.size() - done);
                if (n <= 0)
                    return;
                done += std::size_t(n);
            }
        }
    }

    pid_t _pid = -1;
    int _to = -1;
    int _from = -1;
};

reader* the_reader = nullptr;

// ---- backups ------------------------------------------------------------------

std::string hex_of(const std::string& bytes)
{
    std::string out;
    for (const char c : bytes)
        out += fmt::format("{:02x}", static_cast<unsigned char>(c));
    return out;
}

// The records of a library or of the objects of a backup, from at: each
// "KMV" with its size at 12; at ends after the last.
std::vector<std::string> records_from(const std::string& bytes, std::size_t& at)
{
    std::vector<std::string> records;
    while (at + 20 <= bytes.size() && bytes.compare(at, 3, "KMV") == 0) {
        std::uint64_t size = 0;
        for (int i = 7; i >= 0; --i)
            size = (size << 8) | static_cast<unsigned char>(bytes[at + 12 + std::size_t(i)]);
        if (size < 92 || at + size > bytes.size())
            break;
        records.push_back(bytes.substr(at, std::size_t(size)));
        at += std::size_t(size);
    }
    return records;
}

// The trailer and names frames after the objects, without the ids their
// writer gave the frame objects (a record's object id, an XML id).
std::string frames_of(std::string tail, bool records)
{
    if (!records) {
        std::string out;
        for (std::size_t at = 0;;) {
            const std::size_t id = tail.find(" id=\"", at);
            if (id == std::string::npos)
                return out + tail.substr(at);
            const std::size_t end = tail.find('"', id + 5);
            out += tail.substr(at, id - at);
            at = end == std::string::npos ? tail.size() : end + 1;
        }
    }
    std::string out;
    for (std::size_t at = 0; at < tail.size();) {
        // A library: its 20-byte header, then records.
        out += hex_of(tail.substr(at, 20)) + " ";
        at += 20;
        for (std::string r : records_from(tail, at)) {
            r.replace(76, 8, 8, '\0');
            out += hex_of(r) + " ";
        }
        if (at < tail.size() && tail.compare(at, 3, "LIB") != 0) {
            out += "(not a library) " + hex_of(tail.substr(at));
            break;
        }
    }
    return out;
}

// A backup's header, objects, trailer and names as parts that must be equal
// between two backups of the same objects: the header's classes as a set
// and its count; the objects as a sorted list; the trailer and the names as
// written. Dates, database names and the ids of the frame objects are left
// out, and so is the order of the classes (and so of the objects), which
// follows the registry's table.
std::string comparable(const std::string& backup, bool records)
{
    std::istringstream in(backup);
    trel::local_model model;
    std::ostringstream out;
    void* read = nullptr;
    std::string rest;
    if (records) {
        trel::srl_bin reader(model);
        reader.internalize_graph(in, trel::trel_backup::kmv_class, &read);
        rest = backup.substr(std::size_t(in.tellg()));
    } else {
        const auto end = backup.find("</objectlibrary>");
        if (end == std::string::npos)
            return "(no header)";
        std::istringstream header(backup.substr(0, end + 16));
        trel::srl_xml reader(model);
        reader.internalize_graph(header, trel::trel_backup::kmv_class, &read);
        rest = backup.substr(end + 16);
    }
    const std::unique_ptr<trel::trel_backup> head(static_cast<trel::trel_backup*>(read));
    std::set<std::string> types;
    for (const trel::type_desc_mapping& t : head->types)
        types.insert(t._cls_id.text() + " " + static_cast<std::string>(t._srl_id));
    out << "count " << head->object_count << '\n';
    for (const std::string& t : types)
        out << "type " << t << '\n';
    std::vector<std::string> objects;
    std::string tail;
    if (records) {
        std::size_t at = 0;
        for (const std::string& r : records_from(rest, at))
            objects.push_back(hex_of(r));
        tail = rest.substr(at);
    } else {
        std::istringstream lines(rest);
        std::string line;
        bool in_array = false;
        while (std::getline(lines, line)) {
            if (!in_array) {
                in_array = line == "[";
                continue;
            }
            if (line == "]") {
                std::ostringstream after;
                after << lines.rdbuf();
                tail = after.str();
                break;
            }
            if (line.ends_with(","))
                line.pop_back();
            if (!line.empty())
                objects.push_back(line);
        }
    }
    std::sort(objects.begin(), objects.end());
    for (const std::string& o : objects)
        out << "object " << o << '\n';
    out << "tail " << frames_of(tail, records) << '\n';
    return out.str();
}

// ---- the round trip -----------------------------------------------------------

trel::odb& root_on_server()
{
    static cataloguetest::client c = server->login("trel::server");
    return *c;
}

// How many databases the tests made: the server shuts each one down when
// it stops.
std::size_t databases_made = 0;

void create_database(const std::string& name)
{
    const phase_times::lap timed("create database");
    root_on_server().create_database(trel::database_name(name), trel::group_id("root"));
    ++databases_made;
}

// Descriptions a serializer was built from must outlive it: kept for the
// life of the process.
std::vector<std::shared_ptr<const trel::type_desc_set>>& kept_sets()
{
    static std::vector<std::shared_ptr<const trel::type_desc_set>> sets;
    return sets;
}

// What a reader must find in a database: the dump_of text of the worlds
// stored into it.
class expected {
public:
    void add_class(const std::string& cls, const trel::srl_id& srl)
    {
        _classes.insert("class " + cls + " " + static_cast<std::string>(srl));
    }
    void add_object(const object_value& o) { _objects[o.id] = print(o); }
    void add_name(const std::string& name, trel::obj_id id) { _names[name] = id; }
    std::string text() const
    {
        std::ostringstream out;
        for (const std::string& c : _classes)
            out << c << '\n';
        for (const auto& [id, text] : _objects)
            out << "object " << text;
        for (const auto& [name, id] : _names)
            out << "name " << name << " -> " << static_cast<std::string>(id) << '\n';
        return out.str();
    }

private:
    std::set<std::string> _classes;
    std::map<trel::obj_id, std::string> _objects;
    std::map<std::string, trel::obj_id> _names;
};

// Defines the world's classes in the database, commits its objects there
// through run-time objects and names them; adds what a reader must find.
void store(const world& w, trel::odb& db, expected& want)
{
    trel::srl_bin_reg& reg = trel::srl_bin_reg::instance();
    std::vector<const trel::ext_node_object*> layouts;
    for (const class_version& v : w.versions) {
        kept_sets().push_back(v.set);
        const phase_times::lap timed("store: define");
        db.define(*v.desc, *v.set);
        const trel::srl_bin_node_class* s = reg.get_srl(v.desc, *v.set);
        layouts.push_back(reg.get_ext_node(s->id()));
        want.add_class(v.cls, s->id());
        // A definition records the classes the class embeds and its bases
        // as classes of their own: each class the set describes.
        for (const auto& [id, desc] : *v.set)
            if (const auto* used = dynamic_cast<const trel::type_desc_class*>(desc))
                want.add_class(id.text(), reg.get_srl(used, *v.set)->id());
    }
    std::size_t at = 0;
    for (const std::size_t n : w.commits) {
        std::vector<trel::internalized_instance> batch;
        for (std::size_t i = at; i < at + n; ++i) {
            const stored_object& o = w.objects[i];
            batch.emplace_back(layouts[o.version], o.values.id, trel::obj_version(0));
            fill(batch.back(), o.values.body);
        }
        const phase_times::lap timed("store: commit");
        db.commit(batch);
        at += n;
    }
    for (const stored_object& o : w.objects)
        want.add_object(o.values);
    std::map<trel::object_name, trel::obj_id> names;
    for (const auto& [name, id] : w.names) {
        names.emplace(trel::object_name(name), id);
        want.add_name(name, id);
    }
    if (!names.empty())
        db.objectmodel().client_if().name_objects(names);
}

// The first line where two dumps differ, with its neighbours.
std::string first_line_apart(const std::string& want, const std::string& got)
{
    std::istringstream a(want);
    std::istringstream b(got);
    std::string x;
    std::string y;
    for (int line = 1;; ++line) {
        const bool more_a = bool(std::getline(a, x));
        const bool more_b = bool(std::getline(b, y));
        if (!more_a && !more_b)
            return "(equal)";
        if (!more_a || !more_b || x != y)
            return fmt::format("line {}:\n  wanted: {}\n  got:    {}", line, more_a ? x : "(end)",
                               more_b ? y : "(end)");
    }
}

#define EXPECT_SAME_DUMP(want, got, what)                                                                             \
    EXPECT_TRUE((want) == (got)) << (what) << ": " << first_line_apart((want), (got))

struct forms {
    bool records;
    const char* suffix;
};
constexpr forms both_forms[] = {{false, "t"}, {true, "b"}};

// The library's backups of the source (through its connection) in both
// forms, each restored into an empty database and read back; the copy of
// the form again_form names is backed up again and compared with the
// first. The backups are answered by form.
std::map<bool, std::string> library_round_trip(trel::odb& source_db, const std::string& source,
                                               const std::string& want, const std::string& label,
                                               std::optional<bool> again_form)
{
    std::map<bool, std::string> backups;
    for (const forms& f : both_forms) {
        const std::string what = label + (f.records ? " record form" : " text form");
        std::stringstream file;
        {
            const phase_times::lap timed("library backup");
            source_db.backup_database(file, trel::odb::backup_options(f.records ? 1u : 0u));
        }
        backups[f.records] = file.str();
        const std::string copy = source + f.suffix;
        create_database(copy);
        const cataloguetest::client db = server->login(copy);
        {
            const phase_times::lap timed("library restore");
            std::istringstream in(file.str());
            try {
                livetreld::make_source_indices(
                    *db, db->restore_database(in, trel::odb::restore_options(f.records ? 1u : 0u)));
            } catch (const std::exception& e) {
                ADD_FAILURE() << what << ": the restore failed: " << e.what();
                continue;
            }
        }
        EXPECT_SAME_DUMP(want, the_reader->read(copy), what + ", restored");
        if (again_form && *again_form != f.records)
            continue;
        std::stringstream again;
        {
            const phase_times::lap timed("library backup");
            db->backup_database(again, trel::odb::backup_options(f.records ? 1u : 0u));
        }
        EXPECT_SAME_DUMP(comparable(file.str(), f.records), comparable(again.str(), f.records),
                         what + ", a backup of the copy");
    }
    return backups;
}

// The shell's backups of the source in both forms, restored by the shell
// into empty databases; each must equal the library's backup of the form.
void shell_round_trip(const std::string& source, const std::string& want,
                      const std::map<bool, std::string>& library_backups, const std::string& label)
{
    const trel::testkit::temp_dir dir;
    const auto shell = [&](const std::string& database, const std::string& lines) {
        const std::vector<std::string> args{TREL_PROGRAM, database, "-u=root", "-h=127.0.0.1",
                                            "-P=" + std::to_string(server->port()), "-p"};
        return treld_test::run(args, dir.path(), dir.path(), livetreld::live_treld::root_password + "\n" + lines);
    };
    const phase_times::lap timed("shell");
    const treld_test::finished backed = shell(source, "backup -f=s.txt\nbackup -f=s.bin -b\n");
    ASSERT_EQ(backed.status, 0) << label << ": " << backed.output;
    for (const forms& f : both_forms) {
        const std::string what = label + (f.records ? " shell record form" : " shell text form");
        const std::string file = treld_test::read_file(dir / (f.records ? "s.bin" : "s.txt"));
        EXPECT_SAME_DUMP(comparable(library_backups.at(f.records), f.records), comparable(file, f.records),
                         what + ", against the library's");
        const std::string copy = source + "s" + f.suffix;
        create_database(copy);
        const treld_test::finished restored =
            shell(copy, f.records ? "restore -f=s.bin -b\n" : "restore -f=s.txt\n");
        EXPECT_EQ(restored.status, 0) << what << ": " << restored.output;
        EXPECT_SAME_DUMP(want, the_reader->read(copy), what + ", restored");
    }
}

// A text backup as it was written before objects named their stored class
// version: restored, each object of a class with several versions is read
// with the version its keys fit.
void older_text_round_trip(const std::string& source, const std::string& want, const std::string& text,
                           const std::string& label)
{
    static const std::regex mark(R"re("trel::(classversion" : [0-9]+|serializer" : "[0-9a-f]{64}"), )re");
    const std::string older = std::regex_replace(text, mark, "");
    if (older == text)
        return;
    const std::string copy = source + "o";
    create_database(copy);
    {
        const cataloguetest::client db = server->login(copy);
        const phase_times::lap timed("library restore");
        std::istringstream in(older);
        try {
            db->restore_database(in, trel::odb::restore_options(0));
        } catch (const std::exception& e) {
            ADD_FAILURE() << label << " text form without version marks: the restore failed: " << e.what();
            return;
        }
    }
    EXPECT_SAME_DUMP(want, the_reader->read(copy), label + " text form without version marks, restored");
}

std::uint64_t from_environment(const char* name, std::uint64_t otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::stoull(text) : otherwise;
}

class BackupRoundTrip : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new livetreld::live_treld;
        ASSERT_EQ(server->start({}), "");
        the_reader = new reader;
        the_reader->start(server->port());
    }
    static void TearDownTestSuite()
    {
        the_reader->stop();
        delete the_reader;
        the_reader = nullptr;
        // A long run leaves many databases for the server to close.
        server->stop(std::chrono::seconds(30) + std::chrono::milliseconds(100) * databases_made);
        delete server;
        server = nullptr;
    }
};

TEST_F(BackupRoundTrip, GeneratedClassesComeBackBitForBit)
{
    const std::uint64_t first = from_environment("TREL_ROUNDTRIP_FIRST_SEED", 1);
    const std::uint64_t seeds = from_environment("TREL_ROUNDTRIP_SEEDS", 200);
    // The seeds of a batch share a database (and its copies): a database,
    // a login and a restore cost more than a seed's classes and objects.
    const std::uint64_t batch = std::max<std::uint64_t>(1, from_environment("TREL_ROUNDTRIP_BATCH", 4));
    // Every few batches the shell too: it costs a process per step.
    const std::uint64_t shell_every = std::max<std::uint64_t>(1, from_environment("TREL_ROUNDTRIP_SHELL_EVERY", 8));
    std::cout << "[ seeds    ] " << first << " to " << first + seeds - 1 << ", " << batch
              << " a database (TREL_ROUNDTRIP_FIRST_SEED=" << first << " TREL_ROUNDTRIP_SEEDS=" << seeds
              << " TREL_ROUNDTRIP_BATCH=" << batch << " replays them)" << std::endl;
    std::uint64_t run = 0;
    for (std::uint64_t from = first; from < first + seeds && !HasFailure(); from += batch) {
        const std::uint64_t to = std::min(from + batch, first + seeds) - 1;
        const std::string label = fmt::format("seeds {} to {}", from, to);
        SCOPED_TRACE(label);
        {
            const std::string source = fmt::format("rt{}", from);
            create_database(source);
            const cataloguetest::client db = server->login(source);
            expected want;
            for (std::uint64_t seed = from; seed <= to; ++seed) {
                const world w = generate(seed);
                try {
                    const phase_times::lap timed("store");
                    store(w, *db, want);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << summary(w) << ": storing failed: " << e.what();
                }
            }
            // A value lost on the way in cannot come back in a copy: the source
            // is read itself where the shell runs too.
            const std::uint64_t number = (from - first) / batch;
            const bool with_shell = number % shell_every == 0;
            if (with_shell) {
                EXPECT_SAME_DUMP(want.text(), the_reader->read(source), label + ", the source");
            }
            // The second backup in one form a batch, by turns.
            const std::map<bool, std::string> backups =
                library_round_trip(*db, source, want.text(), label, number % 2 == 1);
            if (backups.size() == 2 && with_shell) {
                shell_round_trip(source, want.text(), backups, label);
                older_text_round_trip(source, want.text(), backups.at(false), label);
            }
        }
        run = to - first + 1;
        if (HasFailure())
            std::cout << "[ failed   ] " << label << ": the class ids (rt<seed>::) above name the seed; "
                      << "TREL_ROUNDTRIP_FIRST_SEED=<seed> TREL_ROUNDTRIP_SEEDS=1 replays it alone" << std::endl;
    }
    std::cout << "[ seeds    ] " << run << " run" << std::endl;
    phase_times::report();
}

// The shell, which knows the application's class holding an array of
// embedded classes only from its description, prints each point in every
// format.
void shell_prints_arrays_of_classes(const std::string& database)
{
    const trel::testkit::temp_dir dir;
    struct row {
        const char* format;
        const char* corners;
    };
    const std::vector<row> rows = {
        {"json", R"("corners" : [{"x" : 1, "y" : 2}, {"x" : 3, "y" : 4}])"},
        {"list", "corners : [{x : 1, y : 2}, {x : 3, y : 4}]"},
        {"simple", "{[1, 2, 3, 4], "},
        {"xml", R"(<corners><trel:item index="0"><x>1</x><y>2</y></trel:item><trel:item index="1"><x>3</x>)"
                R"(<y>4</y></trel:item></corners>)"},
    };
    std::string lines = livetreld::live_treld::root_password + "\n";
    for (const row& r : rows)
        lines += std::string("select<rtc::shape>() -f=") + r.format + "\n";
    const std::vector<std::string> args{TREL_PROGRAM, database, "-u=root", "-h=127.0.0.1",
                                        "-P=" + std::to_string(server->port()), "-p"};
    const treld_test::finished printed = treld_test::run(args, dir.path(), dir.path(), lines);
    EXPECT_EQ(printed.status, 0) << printed.output;
    for (const row& r : rows)
        EXPECT_NE(printed.output.find(r.corners), std::string::npos) << r.format << ": " << printed.output;
}

// Without its class lines: the classes a compiled program's commits leave
// are the program's business; their objects and names are compared.
std::string objects_and_names(const std::string& dump)
{
    std::istringstream in(dump);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (!line.starts_with("class "))
            out += line + "\n";
    return out;
}

TEST_F(BackupRoundTrip, CompiledClassesComeBackBitForBit)
{
    const std::uint64_t seeds = from_environment("TREL_ROUNDTRIP_COMPILED_SEEDS", 2);
    const trel::testkit::temp_dir dir;
    for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
        const std::string label = fmt::format("compiled classes, seed {}", seed);
        SCOPED_TRACE(label);
        const std::string source = fmt::format("rc{}", seed);
        create_database(source);
        const treld_test::finished stored =
            treld_test::run({TREL_ROUNDTRIP_COMPILED, std::to_string(server->port()), source, std::to_string(seed)},
                            dir.path(), dir.path(), livetreld::live_treld::root_password + "\n");
        ASSERT_EQ(stored.status, 0) << stored.output;
        const std::string want = the_reader->read(source);
        EXPECT_SAME_DUMP(stored.output, objects_and_names(want), label + ", read through descriptions");
        if (seed == 1)
            shell_prints_arrays_of_classes(source);
        const cataloguetest::client db = server->login(source);
        const std::map<bool, std::string> backups = library_round_trip(*db, source, want, label, std::nullopt);
        if (backups.size() == 2 && seed == 1)
            shell_round_trip(source, want, backups, label);
    }
}

} // namespace
} // namespace roundtrip
