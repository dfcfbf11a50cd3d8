// Backup and restore through odb against a database held in memory: a
// backup restored into a fresh database gives the same ids and values in
// both forms; the framing of an empty database; the date; files cut short,
// crafted headers and files of the other form; backups written to a path.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "client/client_errors.h"
#include "client/local_model.h"
#include "client/odb.h"
#include "client/tests/backup/memory_database.h"
#include "client/tests/model_support.h"
#include "client/trel_backup.h"
#include "srl/bin/srl_bin.h"
#include "srl/json/format_json.h"

namespace clienttest {
namespace backup_test {

using trel::obj_id;

// A second class, referring to parts.
struct shelf {
    std::string label;
    part* top = nullptr;

    static void kmv_class_init(trel::cls<shelf>& c)
    {
        c.member(&shelf::label, "label");
        c.member(&shelf::top, "top");
    }
    static inline trel::cls<shelf> kmv_class{"clienttest::shelf"};
};

// The shape of a class this program does not declare.
struct item_shape {
    int qty = 0;
    std::string label;

    static void kmv_class_init(trel::cls<item_shape>& c)
    {
        c.member(&item_shape::qty, "qty");
        c.member(&item_shape::label, "label");
    }
    static inline trel::cls<item_shape> kmv_class{"clienttest::item_shape"};
};

// 5 March 2024, 07:08:09 UTC.
constexpr std::time_t march_fifth = 1709622489;

// An odb over a database in memory; every object read is freed at the end.
struct database {
    database()
        : db(memory_database::factory(), trel::ClientObjectModel::conflict_default),
          server(memory_database::of(db.objectmodel()))
    {
    }
    ~database() { db.free_all(); }

    std::string backup(bool records, std::time_t now = march_fifth)
    {
        std::ostringstream out;
        db.backup_database(out, trel::odb::backup_options{records ? trel::odb::backup_options::record_form : 0u}, now);
        return out.str();
    }
    void restore(const std::string& file, unsigned bits)
    {
        std::istringstream in(file);
        db.restore_database(in, trel::odb::restore_options{bits});
    }

    trel::odb db;
    memory_database& server;
};

// Parts 1 to 3 (1 -> 2 -> 3, 3 lists 1 and 2 as children) and shelf 10 on
// part 1; part 1 is sent along with the shelf, as an object it refers to.
// Batches of two: the three parts take a select and a fetch.
void fill(memory_database& server)
{
    part p3(3), p2(2), p1(1);
    p2.next = &p3;
    p1.next = &p2;
    server.put(p3, obj_id(3));
    server.put(p2, obj_id(2));
    server.put(p1, obj_id(1));
    p3.children = {&p1, &p2};
    server.put(p3, obj_id(3));
    shelf s{"top shelf", &p1};
    server.put(s, obj_id(10));
    server.travels_with[obj_id(10)] = {obj_id(1)};
}

std::string header_library(const trel::trel_backup& header)
{
    trel::local_model model;
    trel::srl_bin writer(model);
    std::ostringstream out;
    writer.externalize_graph(out, trel::trel_backup::kmv_class, &header);
    return out.str();
}

// The id, class and every value of a stored record, as JSON.
std::string values_of(const std::string& record)
{
    trel::local_model model;
    trel::srl_bin reader(model);
    std::istringstream in(record);
    trel::internalized_instance object;
    reader.internalize_object(in, object);
    std::ostringstream out;
    trel::format_json json(out);
    object.output(json);
    return out.str();
}

// The XML header with its object id, which numbers the process's objects,
// taken out.
std::string without_object_id(std::string xml)
{
    const std::string key = " id=\"";
    const auto at = xml.find(key);
    if (at != std::string::npos)
        xml.erase(at + key.size(), xml.find('"', at + key.size()) - at - key.size());
    return xml;
}

// The header entry of a compiled class, as backups describe it.
template <class T>
trel::type_desc_mapping entry_of()
{
    return trel::type_desc_mapping(T::kmv_class.clsid(), trel::srl_bin_reg::instance().get_srl(T::kmv_class)->id(),
                                   trel::type_desc_class::create_type_desc_set_for_class(T::kmv_class));
}

TEST(Backup, RestoringIntoAFreshDatabaseGivesTheSameIdsAndValues)
{
    const unsigned records = trel::odb::restore_options::record_form;
    const unsigned keep = trel::odb::restore_options::keep_classes;
    struct row {
        const char* name;
        bool records;
        unsigned restore_bits;
        // The first "[" of a text backup taken out.
        bool drop_bracket;
    };
    const row rows[] = {
        {"record form", true, records, false},
        {"text form", false, 0, false},
        {"text form without its opening bracket", false, 0, true},
        {"record form, classes already defined", true, records | keep, false},
        {"text form, classes already defined", false, keep, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        database source;
        fill(source.server);
        std::string file = source.backup(r.records);
        // Each object once, though part 1 arrives twice and the parts take
        // two batches.
        EXPECT_EQ(source.server.selects, 2);
        EXPECT_GE(source.server.fetches, 1);
        if (r.drop_bracket) {
            const auto at = file.find("\n[\n");
            ASSERT_NE(at, std::string::npos);
            file.erase(at + 1, 2);
        }

        database target;
        if (r.restore_bits & keep)
            target.server.classes = source.server.classes;
        target.restore(file, r.restore_bits);

        EXPECT_EQ(target.server.defines, (r.restore_bits & keep) ? 0 : 2);
        EXPECT_GE(target.server.desc_requests, 1);
        ASSERT_EQ(target.server.instance_commits.size(), 1u);
        std::vector<obj_id> sent = target.server.instance_commits[0];
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(sent, (std::vector<obj_id>{obj_id(1), obj_id(2), obj_id(3), obj_id(10)}));

        ASSERT_EQ(target.server.stored.size(), source.server.stored.size());
        for (const auto& [id, object] : source.server.stored) {
            SCOPED_TRACE(static_cast<std::string>(id));
            ASSERT_TRUE(target.server.stored.contains(id));
            EXPECT_EQ(values_of(target.server.stored.at(id).record), values_of(object.record));
            EXPECT_EQ(target.server.class_of.at(id), source.server.class_of.at(id));
        }
        EXPECT_NE(values_of(target.server.stored.at(obj_id(10)).record).find("\"top shelf\""), std::string::npos);
    }
}

TEST(Backup, AnEmptyDatabaseIsTheHeaderAndAnEmptyArray)
{
    database empty;
    const std::string text = empty.backup(false);
    EXPECT_EQ(without_object_id(text),
              "<objectlibrary serializer=\"trel::srl_xml\"><object type=\"trel::trel_backup\" id=\"\">"
              "<memberlist><member type=\"trel::string\" name=\"database_name\"></member>"
              "<member type=\"trel::string\" name=\"date\">2024-3-5 7:8:9</member>"
              "<member type=\"trel::uint64\" name=\"unix_date\">1709622489</member>"
              "<member type=\"trel::uint64\" name=\"object_count\">0</member>"
              "<member type=\"sequence\" name=\"types\"><sequence type=\"std::vector&lt;type_desc_mapping &gt;\" "
              "item.type=\"type_desc_mapping\" size=\"0\"></sequence></member></memberlist></object>"
              "</objectlibrary>\n[\n\n]\n");
    // The record form is the header library alone.
    trel::trel_backup header;
    header.stamp(march_fifth);
    const std::string records = empty.backup(true);
    EXPECT_EQ(records.size(), header_library(header).size());

    for (const auto& [file, bits] : {std::pair{text, 0u}, std::pair{records, 1u}}) {
        database target;
        target.restore(file, bits);
        EXPECT_TRUE(target.server.instance_commits.empty());
        EXPECT_EQ(target.server.defines, 0);
    }
}

TEST(Backup, TheDateIsUtcWithoutLeadingZeros)
{
    const struct {
        std::time_t seconds;
        const char* date;
    } rows[] = {
        {march_fifth, "2024-3-5 7:8:9"},
        {0, "1970-1-1 0:0:0"},
        {978307199, "2000-12-31 23:59:59"},
    };
    for (const auto& r : rows) {
        trel::trel_backup header;
        header.stamp(r.seconds);
        EXPECT_EQ(header.date, r.date);
        EXPECT_EQ(header.unix_date, std::uint64_t(r.seconds));
    }
}

TEST(Restore, AFileCutInsideAnObjectRestoresTheCompleteOnesAndReportsTheCut)
{
    for (const bool records : {true, false}) {
        SCOPED_TRACE(records ? "record form" : "text form");
        database source;
        fill(source.server);
        std::string file = source.backup(records);
        // Into the last object: past a text form's closing "\n]\n" and the
        // last object's final bytes.
        file.resize(file.size() - 8);

        database target;
        try {
            target.restore(file, records ? 1u : 0u);
            ADD_FAILURE() << "the cut went unreported";
        } catch (const trel::exception_backup_truncated& e) {
            EXPECT_NE(std::string(e.what()).find("3"), std::string::npos) << e.what();
        }
        ASSERT_EQ(target.server.instance_commits.size(), 1u);
        EXPECT_EQ(target.server.instance_commits[0].size(), 3u);
        EXPECT_EQ(target.server.stored.size(), 3u);
    }
}

TEST(Restore, CraftedHeadersAreRefusedBeforeAnythingIsDefinedOrReserved)
{
    database source;
    fill(source.server);
    const std::string part1 = source.server.stored.at(obj_id(1)).record;
    const std::string shelf10 = source.server.stored.at(obj_id(10)).record;

    // A count no file can hold: reserved by what follows, not by the count.
    {
        trel::trel_backup header;
        header.object_count = std::uint64_t(1) << 60;
        header.types.push_back(entry_of<part>());
        database target;
        target.restore(header_library(header) + part1, 1);
        ASSERT_EQ(target.server.instance_commits.size(), 1u);
        EXPECT_EQ(target.server.instance_commits[0], std::vector<obj_id>{obj_id(1)});
    }
    // A description filed under a serializer id it does not give.
    {
        trel::trel_backup header;
        trel::type_desc_mapping wrong = entry_of<part>();
        wrong._srl_id = entry_of<shelf>()._srl_id;
        header.types.push_back(std::move(wrong));
        database target;
        EXPECT_THROW(target.restore(header_library(header) + part1, 1), trel::exception_backup_invalid);
        EXPECT_EQ(target.server.defines, 0);
        EXPECT_TRUE(target.server.instance_commits.empty());
    }
    // An entry whose set does not describe its class.
    {
        trel::trel_backup header;
        trel::type_desc_mapping hollow = entry_of<part>();
        hollow._cls_id = trel::cls_id("clienttest::nothing");
        header.types.push_back(std::move(hollow));
        database target;
        EXPECT_THROW(target.restore(header_library(header) + part1, 1), trel::exception_backup_invalid);
        EXPECT_EQ(target.server.defines, 0);
    }
    // An object of a class the header does not describe.
    {
        trel::trel_backup header;
        header.types.push_back(entry_of<part>());
        database target;
        target.server.classes = source.server.classes;
        EXPECT_THROW(target.restore(header_library(header) + part1 + shelf10, 1), trel::exception_backup_invalid);
        EXPECT_TRUE(target.server.instance_commits.empty());
    }
}

TEST(Restore, AFileOfTheOtherFormFailsOnItsHeader)
{
    database source;
    fill(source.server);
    for (const bool records : {true, false}) {
        SCOPED_TRACE(records ? "record file read as text" : "text file read as records");
        const std::string file = source.backup(records);
        database target;
        EXPECT_ANY_THROW(target.restore(file, records ? 0u : 1u));
        EXPECT_EQ(target.server.defines, 0);
        EXPECT_TRUE(target.server.instance_commits.empty());
    }
}

TEST(BackupFile, IsReplacedOnlyByAWholeBackup)
{
    const std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / ("backup_file_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "shop.backup").string();
    {
        std::ofstream(path) << "the good old backup";
    }
    const auto contents = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    database source;
    fill(source.server);
    source.server.fail["count"] = [] { throw trel::exception_concurrent_update(); };
    EXPECT_THROW(source.db.backup_database(path, trel::odb::backup_options{1}), trel::exception_concurrent_update);
    EXPECT_EQ(contents(), "the good old backup");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    source.server.fail.clear();
    source.db.backup_database(path, trel::odb::backup_options{1});
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    const std::string written = contents();
    database target;
    target.restore(written, 1);
    EXPECT_EQ(target.server.stored.size(), 4u);

    // A directory in the way of the temporary file.
    std::filesystem::create_directory(path + ".tmp");
    std::filesystem::create_directory(path + ".tmp/x");
    EXPECT_THROW(source.db.backup_database(path, trel::odb::backup_options{1}), trel::exception_backup_write_failed);
    EXPECT_EQ(contents(), written);
    std::filesystem::remove_all(dir);
}

TEST(Types, LoadTypesLetsAProgramReadClassesItDoesNotDeclare)
{
    // "shop::item": the members of item_shape, under a class id no code of
    // this program declares.
    const trel::type_desc_class shape(item_shape::kmv_class);
    auto described =
        std::make_unique<trel::type_desc_class>(trel::cls_id("shop::item"), trel::cls_version::base_version());
    for (auto it = shape.mbr_begin(); it != shape.mbr_end(); ++it)
        described->add_member(std::make_unique<trel::class_member>(**it));
    trel::type_desc_set set = trel::type_desc_class::create_type_desc_set_for_class(item_shape::kmv_class);
    set.add(std::move(described));
    const trel::type_desc_class* item = set.find_class(trel::cls_id("shop::item"));

    database d;
    d.server.define(*item, set);
    trel::srl_bin_reg& reg = trel::srl_bin_reg::instance();
    const trel::srl_id srl = reg.get_srl(item, set)->id();
    {
        // The record another program stored.
        trel::internalized_instance stored(reg.get_ext_node(srl), obj_id(0x42), trel::obj_version(1));
        *reinterpret_cast<int*>(stored[trel::field_name("qty")].ptr()) = 7;
        *static_cast<std::string*>(
            stored[trel::field_name("label")].obj_ref(trel::cls_reg::get_cls_base<std::string>()).ptr()) = "seven";
        std::vector<trel::internalized_instance> one;
        one.push_back(std::move(stored));
        d.server.commit(one);
    }
    // As in a program that never saw the description.
    reg.clear_types();
    EXPECT_EQ(reg.get_type_desc_set_for_srl(srl), nullptr);

    d.db.load_types();
    ASSERT_NE(reg.get_type_desc_set_for_srl(srl), nullptr);
    EXPECT_NE(reg.get_type_desc_set_for_srl(srl)->find_class(trel::cls_id("shop::item")), nullptr);
    std::vector<trel::internalized_instance> found;
    d.db.select(trel::obj_ref(&trel::cls_reg::get_cls_base<std::vector<trel::internalized_instance>>(), &found),
                new trel::SelectAll(trel::cls_id("shop::item"), trel::SelectAll::no_limit, 0), trel::fetch_options());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id(), obj_id(0x42));
    EXPECT_EQ(*reinterpret_cast<const int*>(found[0][trel::field_name("qty")].ptr()), 7);
    EXPECT_EQ(*static_cast<const std::string*>(
                  found[0][trel::field_name("label")].obj_ref(trel::cls_reg::get_cls_base<std::string>()).ptr()),
              "seven");
}

} // namespace backup_test
} // namespace clienttest
