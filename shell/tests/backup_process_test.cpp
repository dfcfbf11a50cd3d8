// backup and restore on a live server: round trips of the seeded database,
// in the text and the binary form, through a file and through redirection,
// into empty databases, compared by object ids, values and query answers;
// the backup's and its directory's modes, a redirected backup's too; the
// messages of refused targets (what is no regular file among them) and of
// empty values; restores that are all or nothing; an old backup that
// survives an unwritable target, a file size limit and a backup killed or
// interrupted part-way; an interrupted restore; restores refused for what
// they cannot account for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/local_model.h"
#include "client/odb.h"
#include "error/server_exceptions.h"
#include "client/trel_backup.h"
#include "rfx/descriptors/class_member.h"
#include "rfx/types/type_desc_class.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"
#include "shell/tests/classes_fixture.h"
#include "srl/json/format_json.h"
#include "trel/rfx.h"

namespace backup_process_test {

// A part held by a machine by reference and by pointer, and erased while
// the machine still refers to it.
struct part {
    std::string label;
    static void kmv_class_init(trel::cls<part>& c) { c.member(&part::label, "label"); }
    static inline trel::cls<part> kmv_class{"backup_test::part"};
};
struct machine {
    std::string label;
    trel::ref<part> held;
    part* spare = nullptr;
    static void kmv_class_init(trel::cls<machine>& c)
    {
        c.member(&machine::label, "label");
        c.member(&machine::held, "held");
        c.member(&machine::spare, "spare");
    }
    static inline trel::cls<machine> kmv_class{"backup_test::machine"};
};

using namespace classes_fixture;
namespace fs = std::filesystem;

std::string mode_of(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "missing";
    std::ostringstream text;
    text << std::oct << (info.st_mode & 07777);
    return text.str();
}

// A text backup's frames after its objects as a backup of the same
// database without field indices writes them: the list of the indices
// taken out, and with it the empty names and trailer only the list brought.
// A restore makes no index, so a copy's backup is compared with this.
std::string without_index_list(const std::string& backup)
{
    const std::string end = "</objectlibrary>\n";
    const auto objects_end = backup.find("\n]\n");
    if (objects_end == std::string::npos)
        return backup;
    std::vector<std::string> frames;
    for (std::size_t at = objects_end + 3; at < backup.size();) {
        const auto close = backup.find(end, at);
        if (close == std::string::npos)
            return backup;
        frames.push_back(backup.substr(at, close + end.size() - at));
        at = close + end.size();
    }
    if (frames.size() != 3 || frames[2].find("trel::trel_backup_indices") == std::string::npos)
        return backup;
    frames.pop_back();
    if (frames[1].find("<item>") == std::string::npos) {
        frames.pop_back();
        if (frames[0].find("<item") == std::string::npos)
            frames.pop_back();
    }
    std::string out = backup.substr(0, objects_end + 3);
    for (const std::string& f : frames)
        out += f;
    return out;
}

// The objects of a text backup: the JSON array after its header line, and
// the frames after it (without the list of field indices).
std::string objects_of(const std::string& backup)
{
    const auto at = backup.find("\n[\n");
    return at == std::string::npos ? "(no objects) " + backup.substr(0, 200) : without_index_list(backup.substr(at));
}

// What a restore printed, without the list of the source's field indices
// (which depends on the queries run on the source before).
std::string restored(const std::string& out)
{
    static const std::regex list("The backup's database had [0-9]+ field ind(ex|ices), which a restore does not "
                                 "make; to make (it|them):\n(  create index [^\n]*\n)+");
    return std::regex_replace(out, list, "");
}

// What the client library answers to queries on the database.
std::string answers(const std::string& database)
{
    auto db = shared_server().root_client(database);
    db->load_types();
    std::ostringstream out;
    for (const char* cls : {"Point", "app::Person", "app::Employee"})
        out << cls << " " << db->count(cls) << "\n";
    for (const char* query : {"select<app::Person>(gt(age, 30))", "select<Point>(lt(x, 10))"}) {
        trel::format_json json(out);
        out << query << " " << db->query(json, query, trel::fetch_options()) << "\n";
    }
    db->free_all();
    return out.str();
}

std::uint64_t u64_at(const std::string& bytes, std::size_t at)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return v;
}

// In a binary backup, the last byte of the stored id of a pointer in the body
// of the last record that has one (its target's id is the first of the
// record's referred ids); npos when no record points anywhere.
std::size_t pointer_high_byte(const std::string& backup)
{
    for (std::size_t record = backup.rfind("KMV"); record != std::string::npos && record > 0;
         record = backup.rfind("KMV", record - 1)) {
        if (record + 104 > backup.size() || u64_at(backup, record + 4) != 68 || u64_at(backup, record + 88) == 0)
            continue;
        const std::uint64_t target = u64_at(backup, record + 96);
        const std::size_t body = std::size_t(u64_at(backup, record + 28));
        const std::size_t footer = std::size_t(u64_at(backup, record + 36));
        for (std::size_t at = record + body; at + 8 <= record + footer && at + 8 <= backup.size(); ++at)
            if (u64_at(backup, at) == target)
                return at + 7;
    }
    return std::string::npos;
}

// Every occurrence of from in bytes[begin, end) replaced by to, of the same
// length; how many there were.
int replace_all(std::string& bytes, const std::string& from, const std::string& to, std::size_t begin = 0,
                std::size_t end = std::string::npos)
{
    int n = 0;
    end = std::min(end, bytes.size());
    for (std::size_t at = bytes.find(from, begin); at != std::string::npos && at + from.size() <= end;
         at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
        ++n;
    }
    return n;
}

// A record-form backup without objects whose one class is "Point" with
// other members than the seeded database's: a text x and a real z.
std::string other_point_backup()
{
    trel::type_desc_set set;
    auto point = std::make_unique<trel::type_desc_class>(trel::cls_id("Point"), trel::cls_version(0));
    point->add_member(std::make_unique<trel::class_member>(trel::cls_id("trel::string"), trel::mbr_id("x")));
    point->add_member(std::make_unique<trel::class_member>(trel::cls_id("trel::double"), trel::mbr_id("z")));
    set.add(std::move(point));
    // Built apart: this process keeps nothing of the description.
    trel::srl_bin_reg scratch;
    const trel::srl_id id = scratch.get_srl(set.find_class(trel::cls_id("Point")), set)->id();
    trel::trel_backup header;
    header.database_name = "other";
    header.types.emplace_back(trel::cls_id("Point"), id, std::move(set));
    trel::local_model model;
    trel::srl_bin writer(model);
    std::ostringstream out;
    writer.externalize_graph(out, trel::trel_backup::kmv_class, &header);
    return out.str();
}

// A database of many objects, seeded once per program; the tests only read
// it.
const std::string& big_database()
{
    static const std::string name = [] {
        const auto seeded = shell_server_test::seed_database(shared_server(), "classes_big", 60000);
        if (seeded.status != 0)
            throw std::runtime_error("seeding failed: " + seeded.output);
        return std::string("classes_big");
    }();
    return name;
}

class Backup : public ::testing::Test {
protected:
    std::string in_dir(const std::string& name) const { return runner.cwd / name; }
    std::string on(const std::string& database, const std::string& lines) { return session(runner, database, lines); }
    // The backups' temporary files left in the working directory.
    int temporary_files() const
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(runner.cwd.path()))
            if (e.path().filename().string().rfind(".keep.trel.", 0) == 0)
                ++n;
        return n;
    }
    // trel logged in as root to the database, the lines piped after the
    // password.
    std::unique_ptr<treld_test::child> started(const std::string& database, const std::string& lines) const
    {
        std::vector<std::string> args{TREL_PROGRAM};
        for (const std::string& a : trel_runner::login_args(shared_server(), database))
            args.push_back(a);
        return std::make_unique<treld_test::child>(args, runner.home.path(), runner.cwd.path(),
                                                   shared_server().root_password() + "\n" + lines);
    }

    trel_runner runner;
};

TEST_F(Backup, RoundTripsIntoEmptyDatabasesKeepIdsValuesAndAnswers)
{
    const std::string source = seeded_database();
    const std::string source_objects = objects_of(on(source, "backup\n"));
    const std::string source_answers = answers(source);
    ASSERT_NE(source_answers.find("Point 25\n"), std::string::npos) << source_answers;
    struct case_t {
        std::string name;
        std::string backup;
        std::string restore;
    };
    const std::vector<case_t> cases{
        {"text_file", "backup -f=text_file.trel", "restore -f=text_file.trel"},
        {"binary_file", "backup --file=binary_file.trel --binary", "restore --file=binary_file.trel -b=no"},
        {"text_redirected", "backup > text_redirected.trel", "restore < text_redirected.trel"},
        {"binary_redirected", "backup -f=binary_redirected.trel -b", "restore -b < binary_redirected.trel"},
    };
    for (const case_t& c : cases) {
        const std::string target = "classes_rt_" + c.name;
        create_database(target);
        EXPECT_EQ(on(source, c.backup + "\n"), "") << c.name;
        // A file the backup made itself (not the shell's redirection) is
        // its owner's alone.
        if (c.backup.find(" -f") != std::string::npos) {
            EXPECT_EQ(mode_of(in_dir(c.name + ".trel")), "600") << c.name;
        }
        EXPECT_EQ(restored(on(target, c.restore + "\n")), "") << c.name;
        EXPECT_EQ(objects_of(on(target, "backup\n")), source_objects) << c.name;
        EXPECT_EQ(answers(target), source_answers) << c.name;
    }
}

// The id under each name, as the client library finds it ("none" for a
// name the database does not have).
std::string ids_named(const std::string& database, const std::vector<std::string>& names)
{
    auto db = shared_server().root_client(database);
    std::string out;
    for (const std::string& name : names) {
        trel::obj_ref target;
        try {
            out += name + "=" + static_cast<std::string>(db->objectid(db->request(target, trel::object_name(name))));
        } catch (const trel::exception_named_object_does_not_exist&) {
            out += name + "=none";
        }
        out += "\n";
    }
    db->free_all();
    return out;
}

// The text without the ids the XML writer gives the frames after the objects.
std::string without_xml_ids(std::string text)
{
    const std::string key = " id=\"";
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size()))
        text.erase(at + key.size(), text.find('"', at + key.size()) - at - key.size());
    return text;
}

// Named objects and a machine that still refers to an erased part round-trip
// in every form: the same objects (the references dangling as they were),
// the same names; a target where a name is taken by another object refuses
// the restore with one ERROR line naming it and keeps its state.
TEST_F(Backup, NamesAndReferencesToErasedObjectsRoundTrip)
{
    const std::string source = "classes_named";
    create_database(source);
    {
        auto db = shared_server().root_client(source);
        auto* gone = new part{"gone"};
        auto* kept = new part{"kept"};
        auto* press = new machine{"press", trel::ref<part>(), gone};
        press->held = trel::ref<part>(trel::obj_ref(part::kmv_class, gone));
        db->commit(trel::obj_ref(machine::kmv_class, press), trel::object_name("the press"));
        db->commit(trel::obj_ref(part::kmv_class, kept), trel::object_name("kept part"));
        ASSERT_EQ(db->query(trel::obj_ref(), "erase<backup_test::part>(eq(label, 'gone'))", trel::fetch_options()), 1u);
        db->free_all();
    }
    const std::vector<std::string> names{"the press", "kept part", "gone"};
    const std::string source_names = ids_named(source, names);
    ASSERT_EQ(source_names.find("the press=none"), std::string::npos) << source_names;
    const std::string source_objects = without_xml_ids(objects_of(on(source, "backup\n")));
    ASSERT_NE(source_objects.find("trel::trel_backup_names"), std::string::npos) << source_objects;
    struct case_t {
        std::string name;
        std::string backup;
        std::string restore;
    };
    const std::vector<case_t> cases{
        {"text_file", "backup -f=named_text.trel", "restore -f=named_text.trel"},
        {"binary_file", "backup -f=named_binary.trel -b", "restore -f=named_binary.trel -b"},
        {"text_redirected", "backup > named_redirected.trel", "restore < named_redirected.trel"},
        {"binary_redirected", "backup -f=named_binary_r.trel -b", "restore -b < named_binary_r.trel"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = "classes_named_" + c.name;
        create_database(target);
        EXPECT_EQ(on(source, c.backup + "\n"), "");
        EXPECT_EQ(restored(on(target, c.restore + "\n")), "");
        EXPECT_EQ(ids_named(target, names), source_names);
        EXPECT_EQ(without_xml_ids(objects_of(on(target, "backup\n"))), source_objects);
    }

    const std::string taken = "classes_named_taken";
    create_database(taken);
    {
        auto db = shared_server().root_client(taken);
        db->commit(trel::obj_ref(part::kmv_class, new part{"other"}), trel::object_name("kept part"));
        db->free_all();
    }
    const std::string taken_names = ids_named(taken, names);
    const std::string taken_objects = without_xml_ids(objects_of(on(taken, "backup\n")));
    for (const char* restore : {"restore -f=named_text.trel\n", "restore -f=named_binary.trel -b\n"}) {
        const std::string out = on(taken, restore);
        EXPECT_EQ(out.rfind("ERROR: Restore failed: ", 0), 0u) << out;
        EXPECT_NE(out.find("\"kept part\""), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_EQ(ids_named(taken, names), taken_names);
        EXPECT_EQ(without_xml_ids(objects_of(on(taken, "backup\n"))), taken_objects);
    }
}

TEST_F(Backup, GeneratedNamesAndPrivateDirectories)
{
    const std::string out = on(seeded_database(), "backup --directory=made/here\nbackup -t=plain\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(mode_of(in_dir("made")), "700");
    EXPECT_EQ(mode_of(in_dir("made/here")), "700");
    const std::regex named(seeded_database() + "_\\d{8}_\\d{6}\\.trel");
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(in_dir("made/here")))
        files.push_back(e.path().filename().string());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], named)) << files[0];
    EXPECT_EQ(mode_of(in_dir("made/here/" + files[0])), "600");
    // "-t" names the directory only: the prefix stays the database's name.
    std::vector<std::string> plain;
    for (const auto& e : fs::directory_iterator(in_dir("plain")))
        plain.push_back(e.path().filename().string());
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(std::regex_match(plain[0], named)) << plain[0];
}

TEST_F(Backup, RefusedTargetsSayWhyAndMakeNothing)
{
    fs::create_directory(in_dir("dir"));
    std::ofstream(in_dir("old.trel")) << "old backup\n";
    ASSERT_EQ(::mkfifo(in_dir("fifo").c_str(), 0600), 0);
    fs::create_symlink(in_dir("old.trel"), in_dir("link"));
    fs::create_symlink(in_dir("nowhere.trel"), in_dir("dangling"));
    fs::create_symlink("/dev/null", in_dir("null"));
    struct case_t {
        std::string line;
        std::string message;
    };
    const std::string not_regular = " not a regular file: a backup never replaces it.";
    std::vector<case_t> cases{
        {"backup -f=dir", "Path 'dir' is an existing directory, use --directory to generate a "
                          "file name in a specific directory."},
        {"backup -f=dir -ow", "Path 'dir' is an existing directory, use --directory to generate "
                              "a file name in a specific directory."},
        {"backup -f=old.trel", "Path 'old.trel' is an existing regular file, use --overwrite to "
                               "force overwrite."},
        {"backup --directory=old.trel", "Path 'old.trel' is an existing regular file, use "
                                        "--file with --overwrite to force overwrite."},
        {"backup --directory=fifo", "Path 'fifo' is a FIFO, not a directory."},
        {"backup -t=d --prefix=nowhere/x",
         "Prefix 'nowhere/x' has invalid characters, use --prefix to specify a valid filename."},
        {"backup --file", "value expected for --file"},
        {"backup -f=/dev/null -ow", "Path '/dev/null' is a character device," + not_regular},
        // A redirection names the file as --file does.
        {"backup > old.trel", "Path 'old.trel' is an existing regular file, use --overwrite to "
                              "force overwrite."},
        {"backup > dir", "Path 'dir' is an existing directory, use --directory to generate a "
                         "file name in a specific directory."},
    };
    // What is no regular file is refused with or without --overwrite, and
    // named for what it is.
    for (const char* overwrite : {"", " --overwrite"})
        for (const auto& [name, kind] : {std::pair{"fifo", "a FIFO"}, std::pair{"link", "a symbolic link"},
                                         std::pair{"dangling", "a symbolic link"}, std::pair{"null", "a symbolic link"}})
            for (const char* target : {"backup -f=", "backup > "})
                // A redirection writes into a FIFO as into a stream.
                if (std::string(target) != "backup > " || std::string(name) != "fifo")
                    cases.push_back({std::string(target) + name + overwrite,
                                     std::string("Path '") + name + "' is " + kind + "," + not_regular});
    for (const case_t& c : cases)
        EXPECT_EQ(on(seeded_database(), c.line + "\n"), "ERROR: Backup failed: " + c.message + "\n") << c.line;
    EXPECT_FALSE(fs::exists(in_dir("nowhere")));
    EXPECT_FALSE(fs::exists(in_dir("d")));
    EXPECT_EQ(treld_test::read_file(in_dir("old.trel")), "old backup\n");
    EXPECT_TRUE(fs::is_fifo(in_dir("fifo")));
    EXPECT_TRUE(fs::is_symlink(in_dir("link")));
    EXPECT_TRUE(fs::is_symlink(in_dir("dangling")));
    EXPECT_FALSE(fs::exists(in_dir("nowhere.trel")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // The server's database has a name no file may carry.
    EXPECT_EQ(on("trel::server", "backup --directory=server\n"),
              "ERROR: Backup failed: Prefix 'trel::server' has invalid characters, use "
              "--prefix to specify a valid filename.\n");
    EXPECT_EQ(on(seeded_database(), "restore -f=missing.trel\nrestore -f=dir\n"),
              "ERROR: Restore failed: Path missing.trel does not exist.\n"
              "ERROR: Restore failed: Path dir is not a regular file.\n");
    // Nothing but the refused directories and files named above.
    std::set<std::string> entries;
    for (const auto& e : fs::directory_iterator(runner.cwd.path()))
        entries.insert(e.path().filename().string());
    EXPECT_EQ(entries, (std::set<std::string>{"dangling", "dir", "fifo", "link", "null", "old.trel"}));
}

// Empty values are unusable: one ERROR line each, and nothing is made, the
// directory of "--directory" included.
TEST_F(Backup, EmptyValuesAreOneErrorLineAndMakeNothing)
{
    const struct {
        const char* line;
        const char* error;
    } rows[] = {
        {"backup --directory=", "ERROR: Backup failed: --directory is empty: name the directory to write the backup "
                                "in.\n"},
        {"backup -t=", "ERROR: Backup failed: --directory is empty: name the directory to write the backup in.\n"},
        {"backup --directory=made --prefix=", "ERROR: Backup failed: No prefix specified, use --prefix to specify a "
                                              "valid filename.\n"},
        {"backup --file=", "ERROR: Backup failed: --file is empty: name the file to write the backup to.\n"},
        {"backup --directory=made --file=", "ERROR: Backup failed: --file is empty: name the file to write the "
                                            "backup to.\n"},
        {"restore --file=", "ERROR: Restore failed: --file is empty: name the backup file to read.\n"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(on(seeded_database(), std::string(r.line) + "\n"), r.error) << r.line;
    EXPECT_TRUE(fs::is_empty(runner.cwd.path()));
}

// A file the shell makes for a backup is its owner's alone, also when the
// command's output is redirected into it; other redirections keep the
// umask.
TEST_F(Backup, ABackupRedirectedIntoANewFileIsPrivate)
{
    const mode_t umask = ::umask(0);
    ::umask(umask);
    std::ostringstream others;
    others << std::oct << (0666 & ~umask);
    EXPECT_EQ(on(seeded_database(), "backup > redirected.trel\nlist classes > classes.txt\n"), "");
    EXPECT_EQ(mode_of(in_dir("redirected.trel")), "600");
    EXPECT_EQ(mode_of(in_dir("classes.txt")), others.str());
    EXPECT_NE(objects_of(treld_test::read_file(in_dir("redirected.trel"))).find("app::Person"), std::string::npos);
    // An existing file open to all is replaced, when asked, by one that is
    // not.
    std::ofstream(in_dir("shared.trel")) << "old\n";
    ASSERT_EQ(::chmod(in_dir("shared.trel").c_str(), 0666), 0);
    EXPECT_EQ(on(seeded_database(), "backup --overwrite > shared.trel\n"), "");
    EXPECT_EQ(mode_of(in_dir("shared.trel")), "600");
    EXPECT_NE(objects_of(treld_test::read_file(in_dir("shared.trel"))).find("app::Person"), std::string::npos);
}

// A restore is all or nothing: a backup cut short or with a byte changed,
// or of the other form, is refused in one ERROR line that says why and
// where, and the database stays empty; the whole backup then restores; a
// second time it completes the first (which left nothing to do), and after
// one of its objects was erased it is refused in words.
TEST_F(Backup, ARestoreIsAllOrNothing)
{
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string file = binary ? "whole.bin" : "whole.trel";
        ASSERT_EQ(on(seeded_database(), "backup -f=" + file + (binary ? " -b\n" : "\n")), "");
        const std::string whole = treld_test::read_file(in_dir(file));
        const std::string target = binary ? "classes_aon_binary" : "classes_aon_text";
        create_database(target);
        const std::string empty = objects_of(on(target, "backup\n"));
        const std::string restore = std::string("restore -f=broken") + (binary ? " -b\n" : "\n");
        std::vector<std::string> broken;
        for (const std::size_t at : {whole.size() / 7, whole.size() / 2, whole.size() - 9})
            broken.push_back(whole.substr(0, at));
        // In the binary form the high byte of a pointer's target id, so that
        // the pointer names an object that is nowhere; in the text form the
        // brace that opens the first object.
        std::string flipped = whole;
        const std::size_t at = binary ? pointer_high_byte(whole) : whole.find("\n[\n{") + 3;
        ASSERT_LT(at, whole.size());
        flipped[at] = char(flipped[at] ^ (binary ? 0xff : 0x01));
        broken.push_back(flipped);
        for (const std::string& b : broken) {
            std::ofstream(in_dir("broken"), std::ios::binary | std::ios::trunc) << b;
            const std::string out = on(target, restore);
            EXPECT_EQ(out.rfind("ERROR: Restore failed: ", 0), 0u) << out;
            EXPECT_NE(out.find("; nothing was restored.\n"), std::string::npos) << out;
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
            EXPECT_EQ(objects_of(on(target, "backup\n")), empty);
        }
        if (binary) {
            // Zeros from a device: refused in words, at no made-up place.
            const std::string zeros = on(target, "restore -b < /dev/zero\n");
            EXPECT_EQ(zeros.rfind("ERROR: Restore failed: Backup header does not read", 0), 0u) << zeros;
            EXPECT_EQ(zeros.find("byte -"), std::string::npos) << zeros;
            EXPECT_EQ(std::count(zeros.begin(), zeros.end(), '\n'), 1) << zeros;
        }
        // Given to a restore of the other form: named, and how to read it.
        const std::string other = on(target, "restore -f=" + file + (binary ? "\n" : " -b\n"));
        EXPECT_EQ(other, binary ? "ERROR: Restore failed: Backup is in the record form (it begins as an object "
                                  "library), not the text form; nothing was restored. Restore it with -b "
                                  "(--binary).\n"
                                : "ERROR: Restore failed: Backup is in the text form (it begins with an XML header), "
                                  "not the record form; nothing was restored. Restore it without -b (--binary).\n");
        EXPECT_EQ(objects_of(on(target, "backup\n")), empty);

        const std::string restore_whole = "restore -f=" + file + (binary ? " -b\n" : "\n");
        EXPECT_EQ(restored(on(target, restore_whole)), "");
        EXPECT_EQ(answers(target), answers(seeded_database()));
        const std::string restored_objects = objects_of(on(target, "backup\n"));
        // Run again over its own objects, it completes (nothing is left)
        // and changes nothing.
        const std::string again = restored(on(target, restore_whole));
        EXPECT_TRUE(std::regex_match(again, std::regex("Restore completed an earlier restore of this backup: the "
                                                       "database held its [0-9]+ objects already; 0 object names "
                                                       "were set.\n")))
            << again;
        EXPECT_EQ(objects_of(on(target, "backup\n")), restored_objects);
        // An object erased since: refused in words, and nothing changes.
        {
            auto db = shared_server().root_client(target);
            db->load_types();
            ASSERT_EQ(db->query(trel::obj_ref(), "erase<Point>(eq(x, 3))", trel::fetch_options()), 1u);
            db->free_all();
        }
        // (A backup names it as dangling when an object refers to it.)
        const std::string erased = without_xml_ids(objects_of(on(target, "backup\n")));
        const std::string refused = on(target, restore_whole);
        EXPECT_TRUE(std::regex_match(refused, std::regex("ERROR: Restore failed: The database has taken every object "
                                                         "id of the backup, but object [0-9a-f]{16} \\(Point\\) is "
                                                         "not among its objects: it was erased since it was "
                                                         "restored, or its id was taken by another; nothing was "
                                                         "restored.\n")))
            << refused;
        EXPECT_EQ(without_xml_ids(objects_of(on(target, "backup\n"))), erased);
    }
}

// A restore refuses what it cannot account for, in one ERROR line, and
// changes nothing (no object, no class): a member name of a class
// description changed by one byte in the text form, and in the record form
// (where the serializer id does not cover it) restored into a database that
// defines the class; a member an object of the text form names and its
// class lacks; a class the database defines otherwise. Each restore runs in
// a trel of its own, so that nothing it read stays in this process.
TEST_F(Backup, RestoresRefuseWhatTheyCannotAccountForAndChangeNothing)
{
    ASSERT_EQ(on(seeded_database(), "backup -f=seed.trel\nbackup -f=seed.bin -b\n"), "");
    const std::string text = treld_test::read_file(in_dir("seed.trel"));
    const std::string records = treld_test::read_file(in_dir("seed.bin"));
    const std::size_t objects_start = text.find("\n[\n");
    ASSERT_NE(objects_start, std::string::npos);

    // The seed's classes and no object.
    const std::string classes_only =
        std::regex_replace(text.substr(0, objects_start), std::regex("name=\"object_count\">[0-9]+<"),
                           "name=\"object_count\">0<") +
        "\n[\n\n]\n";
    std::ofstream(in_dir("classes_only.trel"), std::ios::binary) << classes_only;
    std::ofstream(in_dir("other_point.bin"), std::ios::binary) << other_point_backup();
    create_database("classes_refused_empty");
    create_database("classes_refused_known");
    create_database("classes_refused_other");
    ASSERT_EQ(on("classes_refused_known", "restore -f=classes_only.trel\n"), "");
    ASSERT_EQ(on("classes_refused_other", "restore -f=other_point.bin -b\n"), "");

    std::string renamed_text = text;
    ASSERT_GT(replace_all(renamed_text, ">tags<", ">tag\x8c<", 0, objects_start), 0);
    std::string renamed_records = records;
    ASSERT_GT(replace_all(renamed_records, "scores", "sc\x90res"), 0);
    std::string misspelt = text;
    const std::size_t label = text.find("\"label\" :", objects_start);
    ASSERT_NE(label, std::string::npos);
    misspelt.replace(label, 7, "\"lable\"");

    struct case_t {
        const char* name;
        std::string bytes;
        bool binary;
        std::string target;
        std::string says; // part of the message
    };
    const std::vector<case_t> cases{
        {"text form, a member renamed in a description", renamed_text, false, "classes_refused_empty",
         "has no member \"tags\""},
        {"text form, a member renamed, the class defined", renamed_text, false, "classes_refused_known",
         "tag\\x8c where the class of that serializer has "},
        {"record form, a member renamed, the class defined", renamed_records, true, "classes_refused_known",
         "sc\\x90res where the class of that serializer has "},
        {"text form, an object's member its class lacks", misspelt, false, "classes_refused_empty",
         "class Point has no member \"lable\""},
        {"text form, a class defined otherwise", text, false, "classes_refused_other",
         "Class Point of the backup conflicts with the database's: its member x is trel::sint32 in the backup, "
         "trel::string in the database"},
        {"record form, a class defined otherwise", records, true, "classes_refused_other",
         "Class Point of the backup conflicts with the database's: its member x is trel::sint32 in the backup, "
         "trel::string in the database"},
    };
    // Each database as it was before any of the cases.
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> before;
    for (const case_t& c : cases)
        if (!before.contains(c.target))
            before[c.target] = {objects_of(on(c.target, "backup\n")), database_classes(runner, c.target)};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(in_dir("changed"), std::ios::binary | std::ios::trunc) << c.bytes;
        const auto& [objects_before, classes_before] = before.at(c.target);
        const std::string out = on(c.target, std::string("restore -f=changed") + (c.binary ? " -b\n" : "\n"));
        EXPECT_EQ(out.rfind("ERROR: Restore failed: ", 0), 0u) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_NE(out.find("; nothing was restored.\n"), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_EQ(objects_of(on(c.target, "backup\n")), objects_before);
        EXPECT_EQ(database_classes(runner, c.target), classes_before);
    }
    // The empty database stayed without classes; the other two hold theirs
    // as they were defined.
    EXPECT_TRUE(before.at("classes_refused_empty").second.empty());
    EXPECT_EQ(before.at("classes_refused_known").second, database_classes(runner, seeded_database()));
    EXPECT_EQ(before.at("classes_refused_known").first, "\n[\n\n]\n");
    // Unchanged, the backup restores into the database that knows its classes.
    EXPECT_EQ(restored(on("classes_refused_known", "restore -f=seed.bin -b\n")), "");
    EXPECT_EQ(answers("classes_refused_known"), answers(seeded_database()));
}

// ^C ends a backup between batches and a restore between objects: one
// ERROR line each, and an interrupted restore commits nothing. The backup
// goes into a FIFO and the restore reads from one, so that each is
// interrupted while it still has most of its work before it.
TEST_F(Backup, AnInterruptEndsABackupAndARestoreWithNothingHalfDone)
{
    const std::string big = big_database();
    ASSERT_EQ(::mkfifo(in_dir("pipe").c_str(), 0600), 0);
    // A write into the pipe after its reader stopped fails instead.
    struct pipe_signal_ignored {
        void (*was)(int) = std::signal(SIGPIPE, SIG_IGN);
        ~pipe_signal_ignored() { std::signal(SIGPIPE, was); }
    } ignored;
    {
        auto backup = started(big, "backup > pipe\n");
        const int from = ::open(in_dir("pipe").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(from, 0);
        std::string head(1 << 16, '\0');
        std::size_t got = 0;
        while (got < head.size()) {
            const ssize_t n = ::read(from, head.data() + got, head.size() - got);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        ASSERT_EQ(got, head.size());
        ::kill(backup->pid(), SIGINT);
        std::string rest;
        char buffer[1 << 16];
        for (ssize_t n; (n = ::read(from, buffer, sizeof buffer)) > 0;)
            rest.append(buffer, std::size_t(n));
        ::close(from);
        backup->wait_exit();
        EXPECT_NE(backup->output().find("ERROR: Backup interrupted.\n"), std::string::npos) << backup->output();
        EXPECT_EQ(backup->output().find("Backup failed"), std::string::npos) << backup->output();
        // Far from the whole database: no closing bracket.
        EXPECT_EQ((head + rest).find("\n]\n"), std::string::npos);
    }

    ASSERT_EQ(on(big, "backup -f=big.trel\n"), "");
    const std::string whole = treld_test::read_file(in_dir("big.trel"));
    create_database("classes_interrupted");
    {
        auto restore = started("classes_interrupted", "restore < pipe\n");
        const int to = ::open(in_dir("pipe").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(to, 0);
        const auto write_all = [&](std::size_t from, std::size_t count) {
            for (std::size_t done = 0; done < count;) {
                const ssize_t n = ::write(to, whole.data() + from + done, count - done);
                if (n <= 0)
                    return false;
                done += std::size_t(n);
            }
            return true;
        };
        const std::size_t half = whole.size() / 2;
        ASSERT_TRUE(write_all(0, half));
        // Read up to the pipe's last bytes before the interrupt comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(restore->pid(), SIGINT);
        // The rest, as much as is still read.
        write_all(half, whole.size() - half);
        ::close(to);
        restore->wait_exit();
        EXPECT_NE(restore->output().find("ERROR: Restore interrupted; nothing was restored.\n"), std::string::npos)
            << restore->output();
    }
    auto db = shared_server().root_client("classes_interrupted");
    db->load_types();
    EXPECT_TRUE(db->db_types().empty());
    db->free_all();
}

TEST_F(Backup, AnOldBackupSurvivesFailedAndKilledOverwrites)
{
    const std::string old_text = "old backup\n";
    std::ofstream(in_dir("keep.trel")) << old_text;
    // Unwritable: the system refuses a file beside the target.
    const std::string unwritable = on(seeded_database(), "backup -f=/proc/version -ow\n");
    EXPECT_EQ(unwritable.rfind("ERROR: Backup failed: Cannot create a file beside "
                               "'/proc/version': ",
                               0),
              0u)
        << unwritable;

    // A full disk: the shell may write no more than 8 KiB to a file (and is
    // told so by a failed write, not by a signal).
    std::vector<std::string> limited{"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 8; exec \"$@\"", "bash", TREL_PROGRAM};
    for (const std::string& a : trel_runner::login_args(shared_server(), seeded_database()))
        limited.push_back(a);
    const auto full = treld_test::run(limited, runner.home.path(), runner.cwd.path(),
                                      shared_server().root_password() + "\nbackup -f=keep.trel --overwrite\n");
    EXPECT_NE(full.output.find("ERROR: Backup failed: Cannot write '"), std::string::npos) << full.output;
    EXPECT_NE(full.output.find("File too large"), std::string::npos) << full.output;
    EXPECT_EQ(treld_test::read_file(in_dir("keep.trel")), old_text);
    EXPECT_EQ(temporary_files(), 0);

    // Killed while it writes: a backup of many objects, killed once its
    // temporary file holds bytes.
    const std::string big = big_database();
    std::vector<std::string> args{TREL_PROGRAM};
    for (const std::string& a : trel_runner::login_args(shared_server(), big))
        args.push_back(a);
    treld_test::child backup(args, runner.home.path(), runner.cwd.path(),
                             shared_server().root_password() + "\nbackup -f=keep.trel --overwrite\n");
    const auto writing = [&] {
        for (const auto& e : fs::directory_iterator(runner.cwd.path()))
            if (e.path().filename().string().rfind(".keep.trel.", 0) == 0 && fs::file_size(e.path()) > 0)
                return true;
        return false;
    };
    ASSERT_TRUE(treld_test::eventually(writing, std::chrono::seconds(60)));
    ::kill(backup.pid(), SIGKILL);
    EXPECT_EQ(backup.wait_exit(), 128 + SIGKILL);
    EXPECT_EQ(treld_test::read_file(in_dir("keep.trel")), old_text);

    // Completed, it replaces the old file.
    EXPECT_EQ(on(seeded_database(), "backup -f=keep.trel --overwrite\n"), "");
    EXPECT_EQ(objects_of(treld_test::read_file(in_dir("keep.trel"))), objects_of(on(seeded_database(), "backup\n")));
    EXPECT_EQ(mode_of(in_dir("keep.trel")), "600");
}

} // namespace backup_process_test
