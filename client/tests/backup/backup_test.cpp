// Backup and restore through odb against a database held in memory: a
// backup restored into a fresh database gives the same ids and values in
// both forms; the framing of an empty database; the date; restores that are
// all or nothing (files cut short or with a byte changed, objects referred
// to that are nowhere, a database that holds the objects already, an
// interrupt, crafted headers, files of the other form); backups that fail
// (an interrupt, a class that cannot be read, objects deleted meanwhile);
// backups written to a path, never over what is no regular file.

#include <algorithm>
#include <iostream>
#include <functional>
#include <ctime>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/backup_checks.h"
#include "client/client_errors.h"
#include "client/local_model.h"
#include "client/odb.h"
#include "client/tests/backup/memory_database.h"
#include "client/tests/model_support.h"
#include "client/trel_backup.h"
#include "server/types/index_desc.h"
#include "rfx/descriptors/class_member.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_containers.h"
#include "srl/bin/srl_bin.h"
#include "srl/json/format_json.h"
#include "testing/temp_dir.h"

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
    trel::odb::restore_report restore(const std::string& file, unsigned bits)
    {
        std::istringstream in(file);
        return db.restore_database(in, trel::odb::restore_options{bits});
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

// A database of a few hundred objects: a chain of parts, each pointing at
// the next, every tenth also linked by reference to the first, and shelves
// pointing at parts.
void fill_many(memory_database& server, int parts, int shelves)
{
    std::vector<std::unique_ptr<part>> made;
    for (int i = 0; i < parts; ++i)
        made.push_back(std::make_unique<part>(i));
    for (int i = 0; i + 1 < parts; ++i)
        made[i]->next = made[i + 1].get();
    // Stored last first: a pointer is written with the id of an object
    // stored before.
    for (int i = parts - 1; i >= 0; --i) {
        if (i % 10 == 9)
            made[i]->link = trel::ref<part>(obj_id(100));
        server.put(*made[i], obj_id(100 + i));
    }
    for (int i = 0; i < shelves; ++i) {
        shelf s{"shelf " + std::to_string(i), made[i * 3 % parts].get()};
        server.put(s, obj_id(5000 + i));
    }
}

// Nothing of a refused restore reached the database.
void expect_untouched(const memory_database& server)
{
    EXPECT_EQ(server.defines, 0);
    EXPECT_TRUE(server.instance_commits.empty());
    EXPECT_TRUE(server.stored.empty());
}

TEST(Restore, IsAllOrNothingForFilesCutShortOrWithAByteFlipped)
{
    database source;
    fill_many(source.server, 250, 50);
    const std::size_t objects = source.server.stored.size();
    for (const bool records : {true, false}) {
        SCOPED_TRACE(records ? "record form" : "text form");
        const std::string good = source.backup(records);
        const unsigned bits = records ? 1u : 0u;
        auto target = std::make_unique<database>();
        int refused = 0;
        int whole = 0;
        const auto restore = [&](const std::string& file) {
            try {
                target->restore(file, bits);
            } catch (const trel::exception_restore_refused& e) {
                // Says why and where.
                EXPECT_NE(std::string(e.what()).find_first_of("0123456789"), std::string::npos) << e.what();
                expect_untouched(target->server);
                ++refused;
                return;
            }
            // Read whole despite the change (a changed value): every object
            // in one commit, never part of them.
            ASSERT_EQ(target->server.instance_commits.size(), 1u);
            EXPECT_EQ(target->server.instance_commits[0].size(), objects);
            ++whole;
            target = std::make_unique<database>();
        };

        // Cuts at many places, among them the ends of the first records.
        std::set<std::size_t> cuts;
        for (std::size_t at = 0; at < good.size(); at += good.size() / 97 + 1)
            cuts.insert(at);
        for (std::size_t at = good.size() - 40; at < good.size(); ++at)
            cuts.insert(at);
        for (const std::size_t at : cuts) {
            SCOPED_TRACE("cut at " + std::to_string(at));
            // The text form's last byte is the line end after the bracket.
            const bool only_line_end = !records && at == good.size() - 1;
            const int before = refused;
            restore(good.substr(0, at));
            if (!only_line_end) {
                EXPECT_EQ(refused, before + 1) << "a backup cut short was restored";
            }
        }
        // One byte changed at many places.
        for (std::size_t at = 0; at < good.size(); at += good.size() / 151 + 1) {
            SCOPED_TRACE("byte changed at " + std::to_string(at));
            std::string file = good;
            file[at] = char(file[at] ^ (records ? 0xff : 0x01));
            restore(file);
        }
        EXPECT_GT(refused, 150);

        // The good backup, into the database the refusals left as it was.
        target->restore(good, bits);
        ASSERT_EQ(target->server.instance_commits.size(), 1u);
        EXPECT_EQ(target->server.stored.size(), objects);
    }
}

// The backup's objects without what follows them: the trailer that names
// references dangling in the source.
std::string without_trailer(const std::string& file, bool records)
{
    if (records) {
        const auto at = file.rfind("LIB");
        return at == std::string::npos || at == 0 ? file : file.substr(0, at);
    }
    const auto at = file.find("\n]\n");
    return at == std::string::npos ? file : file.substr(0, at + 3);
}

TEST(Restore, ReferencesDanglingInTheSourceStayAndNoOthersAreTaken)
{
    // Shelf 10 points at part 1 and part 2 refers to object 7: neither is in
    // the source (part 1 was stored once, then erased).
    database source;
    shelf s{"lonely", nullptr};
    part p1(1);
    s.top = &p1;
    source.server.put(p1, obj_id(1));
    source.server.put(s, obj_id(10));
    source.server.stored.erase(obj_id(1));
    source.server.class_of.erase(obj_id(1));
    part p2(2);
    p2.link = trel::ref<part>(obj_id(7));
    source.server.put(p2, obj_id(2));
    for (const bool records : {true, false}) {
        SCOPED_TRACE(records ? "record form" : "text form");
        const std::string file = source.backup(records);
        // Restored as they were: the same records.
        database copy;
        copy.restore(file, records ? 1u : 0u);
        ASSERT_EQ(copy.server.stored.size(), 2u);
        for (const obj_id id : {obj_id(2), obj_id(10)})
            EXPECT_EQ(values_of(copy.server.stored.at(id).record), values_of(source.server.stored.at(id).record));
        // And the copy backs up the same objects and trailer.
        const auto objects = [](const std::string& text) {
            const auto from = text.find("\n[\n");
            return text.substr(from, text.find("\n]\n") + 3 - from);
        };
        EXPECT_EQ(objects(copy.backup(false)), objects(source.backup(false)));

        // Without the trailer the references are not accounted for.
        database empty;
        try {
            empty.restore(without_trailer(file, records), records ? 1u : 0u);
            ADD_FAILURE() << "a backup pointing outside itself was restored";
        } catch (const trel::exception_backup_unresolved& e) {
            const std::string what = e.what();
            EXPECT_TRUE(what.find("refers to object 0000000000000001") != std::string::npos ||
                        what.find("refers to object 0000000000000007") != std::string::npos)
                << what;
        }
        expect_untouched(empty.server);
        EXPECT_EQ(empty.server.status_requests, 1);

        // Into a database that holds both objects referred to.
        database holding;
        holding.server.put(p1, obj_id(1));
        holding.server.put(p1, obj_id(7));
        holding.restore(without_trailer(file, records), records ? 1u : 0u);
        ASSERT_EQ(holding.server.instance_commits.size(), 1u);
        EXPECT_EQ(holding.server.stored.size(), 4u);
    }
}

// Run again over a database that holds its objects with the same contents,
// a restore commits nothing and sets the names that are missing; one that
// holds some of its ids, or an object changed since, is refused and changes
// nothing.
TEST(Restore, RunAgainItCompletesWhatItLeftAndRefusesOtherObjects)
{
    database source;
    fill(source.server);
    source.server.names = {{"top", obj_id(10)}, {"first", obj_id(1)}};
    for (const bool records : {true, false}) {
        SCOPED_TRACE(records ? "record form" : "text form");
        const std::string file = source.backup(records);
        const unsigned bits = records ? 1u : 0u;
        // What the restore's refusal said.
        const auto refusal = [&](database& into) -> std::string {
            try {
                into.restore(file, bits);
            } catch (const trel::exception_backup_objects_exist& e) {
                return e.what();
            }
            return "restored";
        };
        database target;
        const trel::odb::restore_report first = target.restore(file, bits);
        EXPECT_EQ(first.committed, 4u);
        EXPECT_EQ(first.held, 0u);
        EXPECT_EQ(first.names_set, 2u);
        EXPECT_EQ(first.classes_defined, 2u);

        // A name lost since: set again, nothing committed.
        target.server.names.erase("top");
        const trel::odb::restore_report again = target.restore(file, bits);
        EXPECT_EQ(again.committed, 0u);
        EXPECT_EQ(again.held, 4u);
        EXPECT_EQ(again.names_set, 1u);
        EXPECT_EQ(target.server.names, source.server.names);
        EXPECT_EQ(target.server.instance_commits.size(), 1u);
        EXPECT_EQ(target.restore(file, bits).names_set, 0u);

        // Part 2 changed since, in the first run's database and in a copy
        // of it with the names taken out: refused, names and all.
        for (const bool named : {true, false}) {
            database changed;
            changed.restore(file, bits);
            if (!named)
                changed.server.names.clear();
            const auto names_before = changed.server.names;
            part other(22);
            changed.server.put(other, obj_id(2));
            const auto stored_before = changed.server.stored.size();
            EXPECT_EQ(refusal(changed),
                      "The database holds every object of the backup, but object 0000000000000002 "
                      "(clienttest::part) differs from the backup's: it was changed since it was restored, or "
                      "comes from elsewhere");
            EXPECT_EQ(changed.server.names, names_before);
            EXPECT_EQ(changed.server.stored.size(), stored_before);
            EXPECT_EQ(changed.server.instance_commits.size(), 1u);
        }

        // Some of its ids taken: refused in the words of a commit that would
        // have failed, before anything is defined.
        database some;
        part taken(1);
        some.server.put(taken, obj_id(1));
        EXPECT_EQ(refusal(some), "The database has taken 1 of the backup's 4 object ids already, by objects stored "
                                 "or erased (object 0000000000000001 among them)");
        EXPECT_EQ(some.server.defines, 0);
        EXPECT_TRUE(some.server.instance_commits.empty());
        EXPECT_TRUE(some.server.names.empty());
    }
}

// A restore cut at any request that changes the database (before or after
// the server took it: a refusal, a lost connection, an aborted wait, after
// which the server cannot be asked anything) says what may be left, never
// more than is; run again on a database that answers, it completes the
// restore: every object once, its names, its classes.
TEST(Restore, ACutAnywhereInItsChangesIsCompletedByRunningItAgain)
{
    database source;
    fill(source.server);
    source.server.names = {{"top", obj_id(10)}, {"first", obj_id(1)}};
    struct cut_kind {
        const char* name;
        std::function<void()> raise;
        // The server cannot be asked anything afterwards.
        bool gone;
        // A refusal comes before the server takes a request, never after.
        bool after_taken;
    };
    const std::vector<cut_kind> kinds{
        {"refused by the server", [] { throw trel::exception_database_limits_exceeded(1, 2, 3); }, false, false},
        {"connection lost", [] { throw trel::exception_connection_lost("127.0.0.1", 1, "reset"); }, false, true},
        {"wait aborted", [] { throw trel::exception_request_interrupted("127.0.0.1", 1); }, true, true},
    };
    const std::vector<std::string> later{"define",         "define stored", "instances",    "instances stored",
                                         "stored_objects", "name_objects",  "names stored", "get_desc",
                                         "select",         "fetch",         "object_names"};
    // The requests that change the database, before and after the server
    // takes them; the classes are defined one by one.
    const std::vector<std::pair<std::string, int>> cuts{
        {"define", 1},    {"define stored", 1}, {"define", 2},       {"define stored", 2},
        {"instances", 1}, {"instances stored", 1}, {"name_objects", 1}, {"names stored", 1},
    };
    for (const bool records : {true, false})
        for (const cut_kind& kind : kinds)
            for (const auto& [operation, nth] : cuts) {
                if (!kind.after_taken && operation.ends_with(" stored"))
                    continue;
                SCOPED_TRACE(std::string(records ? "record form, " : "text form, ") + kind.name + ", at " +
                             operation + " " + std::to_string(nth));
                const std::string file = source.backup(records);
                const unsigned bits = records ? 1u : 0u;
                database target;
                int calls = 0;
                bool down = false;
                memory_database& server = target.server;
                for (const std::string& o : later)
                    server.fail[o] = [&down, raise = kind.raise] {
                        if (down)
                            raise();
                    };
                server.fail[operation] = [&, raise = kind.raise, gone = kind.gone] {
                    if (down)
                        raise();
                    if (++calls != nth)
                        return;
                    down = gone;
                    raise();
                };
                std::string said;
                bool completed = false;
                try {
                    target.restore(file, bits);
                    completed = true;
                } catch (const trel::exception_restore_incomplete& e) {
                    said = e.what();
                } catch (const trel::exception_database_limits_exceeded&) {
                    // Refused at the first definition: nothing changed.
                    said = "refused";
                }
                const bool objects = !server.stored.empty();
                const bool named = server.names.size() == source.server.names.size();
                if (said == "refused") {
                    EXPECT_EQ(operation, "define");
                    EXPECT_EQ(nth, 1);
                    expect_untouched(server);
                } else if (!completed) {
                    // Never more than is: no claim of objects or names that
                    // are not there, none of nothing where they are.
                    if (!objects) {
                        EXPECT_EQ(said.find("objects were restored"), std::string::npos) << said;
                    } else {
                        EXPECT_EQ(said.find("no object was restored"), std::string::npos) << said;
                    }
                    if (!named) {
                        EXPECT_EQ(said.find("names were set"), std::string::npos) << said;
                    }
                    EXPECT_NE(said.find("the same restore run again completes it"), std::string::npos) << said;
                } else {
                    // Only an answer lost after the server took the objects or
                    // the names, when it can still be asked, goes on whole.
                    EXPECT_FALSE(kind.gone) << "completed after the server was gone";
                    EXPECT_TRUE(objects && named);
                }

                // Run again on a database that answers.
                server.fail.clear();
                const trel::odb::restore_report report = target.restore(file, bits);
                EXPECT_EQ(report.held, objects ? 4u : 0u);
                EXPECT_EQ(report.committed, objects ? 0u : 4u);
                ASSERT_EQ(server.stored.size(), source.server.stored.size());
                for (const auto& [id, object] : source.server.stored)
                    EXPECT_EQ(values_of(server.stored.at(id).record), values_of(object.record));
                EXPECT_EQ(server.names, source.server.names);
                EXPECT_EQ(server.classes.size(), source.server.classes.size());
                // Every object was committed once.
                std::size_t commits_taken = 0;
                for (const auto& ids : server.instance_commits)
                    commits_taken += ids.size() == 4 ? 1 : 0;
                EXPECT_EQ(commits_taken, 1u);
            }
}

// An interrupt at any of the restore's checks either ends it with nothing
// defined or committed, or comes once it has begun to change the database,
// which it then carries through: the outcome is one of the two, whole.
TEST(Restore, AnInterruptEndsItWithNothingDefinedOrCommittedOrNotAtAll)
{
    database source;
    // Past 1024 objects, where reading looks at the check again.
    fill_many(source.server, 1100, 0);
    const std::size_t objects = source.server.stored.size();
    for (const bool records : {true, false}) {
        int interrupted = 0;
        int completed = 0;
        const std::string file = source.backup(records);
        for (int asked_before_yes = 0; asked_before_yes < 8; ++asked_before_yes) {
            SCOPED_TRACE(std::string(records ? "record form" : "text form") + ", " +
                         std::to_string(asked_before_yes) + " checks before the interrupt");
            database target;
            int asked = 0;
            // What the caller was told of the changes, with the classes
            // defined and objects stored at that moment; whether the check
            // was asked while they were under way.
            std::vector<std::string> told;
            bool under_way = false;
            bool asked_while_changing = false;
            std::istringstream in(file);
            trel::odb::restore_options options{records ? 1u : 0u, [&] {
                                                   asked_while_changing = asked_while_changing || under_way;
                                                   return asked++ >= asked_before_yes;
                                               }};
            options.changing = [&](bool on) {
                under_way = on;
                told.push_back(fmt::format("{} {} {}", on, target.server.defines, target.server.stored.size()));
            };
            try {
                target.db.restore_database(in, options);
                ++completed;
                EXPECT_EQ(told, (std::vector<std::string>{"true 0 0", fmt::format("false 1 {}", objects)}));
                EXPECT_FALSE(asked_while_changing);
                EXPECT_EQ(target.server.stored.size(), objects);
                EXPECT_EQ(target.server.instance_commits.size(), 1u);
            } catch (const trel::exception_backup_interrupted&) {
                ++interrupted;
                expect_untouched(target.server);
                EXPECT_TRUE(told.empty());
            }
        }
        EXPECT_GT(interrupted, 0);
        EXPECT_GT(completed, 0);
    }
}

// A commit that the server refuses, that gets no answer, or whose answer is
// lost, after the classes were defined: the report says what the database
// holds, in words, and no more than can be known.
TEST(Restore, AFailedCommitSaysWhatChanged)
{
    database source;
    fill(source.server);
    struct row {
        const char* name;
        const char* failing;
        std::function<void()> raise;
        bool stored;
        const char* says;
    };
    const row rows[] = {
        {"refused", "instances", [] { throw trel::exception_database_limits_exceeded(); }, false,
         "; the backup's 2 classes were defined, no object was restored; the same restore run again completes it"},
        {"no answer", "instances", [] { throw trel::exception_connection_lost("127.0.0.1", 1, "gone"); }, false,
         "got no answer (The connection to 127.0.0.1:1 was lost (gone).): the database holds all of them or none "
         "(the server may still be storing them); the backup's 2 classes were defined; the same restore run again "
         "completes it"},
        {"answer lost", "instances stored", [] { throw trel::exception_connection_lost("127.0.0.1", 1, "gone"); },
         true, ""},
        // Another restore of the same backup stored it first, and this
        // commit was refused: the restore completes that one.
        {"refused, the objects stored by another restore", "instances stored",
         [] { throw trel::exception_operation_cancelled(); }, true, ""},
        {"refused in words", "instances", [] { throw trel::exception_operation_cancelled(); }, false,
         "failed (The request was interrupted before it completed); the backup's 2 "
         "classes were defined"},
    };
    for (const bool records : {true, false})
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(records ? "record form, " : "text form, ") + r.name);
            const std::string file = source.backup(records);
            database target;
            target.server.fail[r.failing] = r.raise;
            try {
                target.restore(file, records ? 1u : 0u);
                EXPECT_TRUE(r.stored) << "no failure reported";
            } catch (const trel::exception_restore_incomplete& e) {
                EXPECT_FALSE(r.stored) << e.what();
                EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
            }
            EXPECT_EQ(target.server.stored.size(), r.stored ? 4u : 0u);
        }
}

// The names come along, those of objects the backup does not hold too; a
// name the target gives another object refuses the restore before anything
// changes, and a failure to set the names once the objects are committed
// says so.
TEST(Restore, ObjectNamesComeAlongAndATakenOneIsRefused)
{
    database source;
    fill(source.server);
    source.server.names = {{"top", obj_id(10)}, {"first", obj_id(1)}, {"", obj_id(1)}, {"nowhere", obj_id(99)}};
    for (const bool records : {true, false}) {
        SCOPED_TRACE(records ? "record form" : "text form");
        const std::string file = source.backup(records);

        database target;
        // A name the target gives the same object is no conflict.
        target.server.names["first"] = obj_id(1);
        target.restore(file, records ? 1u : 0u);
        EXPECT_EQ(target.server.names, source.server.names);
        EXPECT_EQ(target.server.stored.size(), 4u);

        database taken;
        taken.server.names["top"] = obj_id(77);
        try {
            taken.restore(file, records ? 1u : 0u);
            ADD_FAILURE() << "restored over a name another object bears";
        } catch (const trel::exception_backup_conflict& e) {
            EXPECT_NE(std::string(e.what()).find("\"top\""), std::string::npos) << e.what();
        }
        expect_untouched(taken.server);
        EXPECT_EQ(taken.server.names, (std::map<std::string, obj_id>{{"top", obj_id(77)}}));

        database failing;
        failing.server.fail["name_objects"] = [] { throw trel::exception_connection_lost("127.0.0.1", 1, "gone"); };
        try {
            failing.restore(file, records ? 1u : 0u);
            ADD_FAILURE() << "a failure to set the names was not reported";
        } catch (const trel::exception_restore_incomplete& e) {
            EXPECT_NE(std::string(e.what()).find("The backup's 4 objects were restored"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(failing.server.stored.size(), 4u);
    }
}

// A listing of the source's field indices: part's value by a B-tree, the
// shelf's label by a hash map; each call a new listing, as the server's.
trel::indices* source_listing(const std::string&)
{
    auto* listing = new trel::indices;
    const auto type = [&](const char* cls, const char* field, const trel::index_type& kind) {
        auto* t = new trel::type_index;
        t->describe(trel::cls_id(cls), "", trel::index_type::btree, trel::index_status());
        auto* f = new trel::field_index;
        f->describe(trel::cls_id("trel::sint32"), trel::field_name(field), "", kind, trel::index_status());
        t->add_field_index(f);
        listing->add(t);
    };
    type("clienttest::part", "value", trel::index_type::btree);
    type("clienttest::shelf", "label", trel::index_type::hashmap);
    return listing;
}

// The source's field indices come along as a list after the names, which a
// restore answers; a backup of a database without any ends where it always
// did.
TEST(Restore, TheSourcesFieldIndicesComeAlongAsAList)
{
    for (const bool named : {true, false})
        for (const bool records : {true, false}) {
            SCOPED_TRACE(std::string(records ? "record form" : "text form") + (named ? ", names" : ""));
            database source;
            fill(source.server);
            if (named)
                source.server.names = {{"top", obj_id(10)}};
            const std::string plain = source.backup(records);
            source.server.listing = source_listing;
            const std::string listed = source.backup(records);
            // The objects are the same; the list follows them.
            ASSERT_GT(listed.size(), plain.size());
            if (!records) {
                const auto objects = [](const std::string& text) {
                    const auto from = text.find("\n[\n");
                    return text.substr(from, text.find("\n]\n") + 3 - from);
                };
                EXPECT_EQ(objects(listed), objects(plain));
                if (!named) {
                    EXPECT_TRUE(plain.ends_with("\n]\n")) << plain.substr(plain.size() - 20);
                }
            }

            database target;
            EXPECT_TRUE(target.restore(plain, records ? 1u : 0u).source_indices.empty());
            database other;
            const trel::odb::restore_report report = other.restore(listed, records ? 1u : 0u);
            ASSERT_EQ(report.source_indices.size(), 2u);
            EXPECT_EQ(report.source_indices[0].cls.text(), "clienttest::part");
            EXPECT_EQ(report.source_indices[0].field.text(), "value");
            EXPECT_EQ(report.source_indices[0].kind, "btree");
            EXPECT_EQ(report.source_indices[1].cls.text(), "clienttest::shelf");
            EXPECT_EQ(report.source_indices[1].field.text(), "label");
            EXPECT_EQ(report.source_indices[1].kind, "hashmap");
            EXPECT_EQ(other.server.names, source.server.names);
            EXPECT_EQ(other.server.stored.size(), 4u);
            // Anything after the list is refused.
            database extra;
            EXPECT_THROW(extra.restore(listed + (records ? "LIB" : "x"), records ? 1u : 0u),
                         trel::exception_restore_refused);
            expect_untouched(extra.server);
        }
}

TEST(Backup, AnInterruptEndsIt)
{
    database source;
    fill_many(source.server, 1100, 0);
    source.server.batch_size = 100;
    for (const bool records : {true, false}) {
        int asked = 0;
        std::ostringstream out;
        EXPECT_THROW(source.db.backup_database(
                         out, trel::odb::backup_options{records ? 1u : 0u, [&] { return ++asked > 3; }}, march_fifth),
                     trel::exception_backup_interrupted);
        // Of the eleven batches, those before the fourth check.
        EXPECT_LE(source.server.fetches, 2);
        source.server.fetches = 0;
    }
}

TEST(Backup, AClassThatCannotBeReadIsNamedOnTheStandardOutput)
{
    database source;
    fill(source.server);
    source.server.fail["select"] = [] { throw trel::exception_typeindex_not_found(trel::cls_id("clienttest::part")); };
    testing::internal::CaptureStdout();
    std::ostringstream out;
    EXPECT_THROW(source.db.backup_database(out, trel::odb::backup_options{}, march_fifth),
                 trel::exception_typeindex_not_found);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(printed == "exception caught selecting clienttest::part: The database has no class clienttest::part\n" ||
                printed == "exception caught selecting clienttest::shelf: The database has no class clienttest::part\n")
        << printed;
}

TEST(Backup, ObjectsDeletedWhileItIsWrittenFailIt)
{
    database source;
    fill(source.server);
    // The server counts one more object of a class than it then sends.
    source.server.class_of[obj_id(99)] = part::kmv_class.clsid();
    source.server.selectable = [](const obj_id& id) { return id != obj_id(99); };
    for (const bool records : {true, false}) {
        try {
            source.backup(records);
            ADD_FAILURE() << "a backup missing an object succeeded";
        } catch (const trel::exception_backup_incomplete& e) {
            EXPECT_NE(std::string(e.what()).find("header counts 5, 4 were found"), std::string::npos) << e.what();
        }
    }
}

TEST(Restore, CraftedHeadersAreRefusedBeforeAnythingIsDefinedOrReserved)
{
    database source;
    fill(source.server);
    const std::string part1 = source.server.stored.at(obj_id(1)).record;
    const std::string shelf10 = source.server.stored.at(obj_id(10)).record;

    // A count no file can hold: reserved by what follows, not by the count,
    // and then refused as a file that lost objects.
    {
        trel::trel_backup header;
        header.object_count = std::uint64_t(1) << 60;
        header.types.push_back(entry_of<part>());
        database target;
        EXPECT_THROW(target.restore(header_library(header) + part1, 1), trel::exception_backup_truncated);
        expect_untouched(target.server);
    }
    // A description filed under a serializer id it does not give.
    {
        trel::trel_backup header;
        trel::type_desc_mapping wrong = entry_of<part>();
        wrong._srl_id = entry_of<shelf>()._srl_id;
        header.types.push_back(std::move(wrong));
        database target;
        EXPECT_THROW(target.restore(header_library(header) + part1, 1), trel::exception_backup_invalid);
        expect_untouched(target.server);
    }
    // An entry whose set does not describe its class.
    {
        trel::trel_backup header;
        trel::type_desc_mapping hollow = entry_of<part>();
        hollow._cls_id = trel::cls_id("clienttest::nothing");
        header.types.push_back(std::move(hollow));
        database target;
        EXPECT_THROW(target.restore(header_library(header) + part1, 1), trel::exception_backup_invalid);
        expect_untouched(target.server);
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
    // Descriptions of a few bytes naming arrays no object of this file could
    // fill: refused in words, from their lengths, before anything is built.
    for (const std::uint64_t length : {std::uint64_t(196864), std::uint64_t(1) << 62}) {
        trel::trel_backup header;
        trel::type_desc_mapping huge = entry_of<part>();
        const std::string row = "trel::array<trel::sint32, 3>";
        const std::string cells = "trel::array<" + row + ", " + std::to_string(length) + ">";
        huge._type_desc_set.add(std::make_unique<trel::type_desc_array>(trel::cls_id(row), trel::cls_id("trel::sint32"), 3));
        huge._type_desc_set.add(
            std::make_unique<trel::type_desc_array>(trel::cls_id(cells), trel::cls_id(row), length));
        huge._type_desc_set.find_class_nc(huge._cls_id)
            ->add_member(std::make_unique<trel::class_member>(trel::cls_id(cells), trel::mbr_id("cells")));
        header.types.push_back(std::move(huge));
        database target;
        try {
            target.restore(header_library(header) + part1, 1);
            ADD_FAILURE() << "a class of " << length << " cells was restored";
        } catch (const trel::exception_backup_invalid& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("member 'cells' of type '" + cells + "' holds more than 65536"), std::string::npos)
                << what;
            EXPECT_EQ(what.find("std::"), std::string::npos) << what;
        }
        expect_untouched(target.server);
    }
    // The same object twice.
    {
        trel::trel_backup header;
        header.types.push_back(entry_of<part>());
        database target;
        try {
            target.restore(header_library(header) + part1 + part1, 1);
            ADD_FAILURE() << "an object twice was restored";
        } catch (const trel::exception_backup_invalid& e) {
            EXPECT_EQ(std::string(e.what()), "Object 0000000000000001 appears twice in the backup");
        }
        expect_untouched(target.server);
    }
}

// A class known from its description alone: `values` numbers in one
// fixed-size array, at a class version; its serializer id as a server
// files it.
struct described {
    trel::type_desc_set set;
    trel::cls_id cls;
    trel::srl_id srl;
};

described array_class(const std::string& name, std::uint64_t values, std::uint32_t version)
{
    described d;
    d.cls = trel::cls_id(name);
    const std::string cells = "trel::array<trel::sint32, " + std::to_string(values) + ">";
    d.set.add(std::make_unique<trel::type_desc_array>(trel::cls_id(cells), trel::cls_id("trel::sint32"), values));
    auto desc = std::make_unique<trel::type_desc_class>(d.cls, trel::cls_version(version));
    desc->add_member(std::make_unique<trel::class_member>(trel::cls_id(cells), trel::mbr_id("cells")));
    d.set.add(std::move(desc));
    trel::srl_bin_reg scratch;
    d.srl = scratch.get_srl(d.set.find_class(d.cls), d.set)->id();
    return d;
}

// A source database holding one object of the class (id 0x70, its cells
// counting up).
void store_one(memory_database& server, const described& d)
{
    trel::srl_bin_reg& reg = trel::srl_bin_reg::instance();
    reg.get_srl(d.set.find_class(d.cls), d.set);
    trel::internalized_instance object(reg.get_ext_node(d.srl), obj_id(0x70), trel::obj_version(1));
    std::vector<trel::internalized_instance> one;
    one.push_back(std::move(object));
    server.commit(one);
}

// A record-form backup of that object whose header describes the class with
// `given` (its description, perhaps at another version) under `srl`.
std::string backup_of_one(const described& stored, const described& given, const trel::srl_id& srl)
{
    database source;
    store_one(source.server, stored);
    trel::trel_backup header;
    header.object_count = 1;
    header.types.emplace_back(given.cls, srl, trel::type_desc_set(given.set));
    return header_library(header) + source.server.stored.at(obj_id(0x70)).record;
}

trel::srl_id flipped(trel::srl_id id)
{
    std::array<std::uint8_t, trel::srl_id::size> bytes;
    std::copy_n(id.bytes(), bytes.size(), bytes.begin());
    bytes.back() ^= 0x5a;
    return trel::srl_id(bytes);
}

// Older backups describe a class at the base version whatever its own:
// the restore finds the version whose serializer carries the id, among the
// first ones, and restores the objects at it. Any other description that
// does not give its id is refused.
TEST(Restore, OlderDescriptionsFindTheirVersionAndOthersAreRefused)
{
    const struct {
        const char* name;
        std::uint64_t values;
        std::uint32_t version;       // the class's, which the records' id names
        std::uint32_t described_at;  // what the header's description says
        bool wrong_id;
        bool restores;
    } rows[] = {
        {"as written now", 3, 4, 4, false, true},
        {"an older file, version 1", 3, 1, 0, false, true},
        {"an older file, version 255", 3, 255, 0, false, true},
        // A class of many values is tried at fewer versions: 4,096 values,
        // 15 versions.
        {"an older file, a large class at version 14", 1 << 12, 14, 0, false, true},
        {"a large class at a version past those tried", 1 << 12, 15, 0, false, false},
        {"a version past those tried", 3, 256, 0, false, false},
        {"another id, at the base version", 3, 0, 0, true, false},
        {"another id, at another version", 3, 6, 6, true, false},
        {"an older file, another id", 1 << 12, 3, 0, true, false},
    };
    int row = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = "clienttest::described_" + std::to_string(row++);
        const described stored = array_class(name, r.values, r.version);
        const described given = array_class(name, r.values, r.described_at);
        const std::string file = backup_of_one(stored, given, r.wrong_id ? flipped(stored.srl) : stored.srl);
        database target;
        if (!r.restores) {
            EXPECT_THROW(target.restore(file, 1), trel::exception_backup_invalid);
            expect_untouched(target.server);
            continue;
        }
        target.restore(file, 1);
        ASSERT_EQ(target.server.instance_commits.size(), 1u);
        ASSERT_TRUE(target.server.classes.contains(stored.cls));
        // Defined at the version whose serializer the records name.
        const trel::ClassDescVersions& versions = target.server.classes.at(stored.cls);
        EXPECT_TRUE(std::any_of(versions.begin(), versions.end(),
                                [&](const auto& entry) { return entry.first == stored.srl; }));
    }
}

double thread_seconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The processor time of a run, which the load of other processes leaves as
// it is.
double processor_time(const std::function<void()>& run)
{
    const double start = thread_seconds();
    run();
    return thread_seconds() - start;
}

// Checking a description against its serializer id costs about what
// building the serializer once costs, whatever the outcome: a description
// of 2^16 values under an id it does not give is refused, by a restore as by
// a backup, in about the time the unchanged one takes.
TEST(Restore, ADescriptionNotGivingItsIdCostsAboutWhatTheUnchangedOneDoes)
{
    const described wide = array_class("clienttest::wide", 1 << 16, 0);
    const std::string good = backup_of_one(wide, wide, wide.srl);
    const std::string bad = backup_of_one(wide, wide, flipped(wide.srl));
    const double restored = processor_time([&] {
        database target;
        target.restore(good, 1);
    });
    const double refused = processor_time([&] {
        database target;
        EXPECT_THROW(target.restore(bad, 1), trel::exception_backup_invalid);
    });
    std::cout << "restore of 2^16 values: " << restored * 1e3 << " ms, refused: " << refused * 1e3 << " ms\n";
    EXPECT_LT(refused, 4 * restored);

    // The same object in a database that files the description under its
    // own id, or under one it does not give.
    const auto backup = [&](const trel::srl_id& listed) {
        database source;
        store_one(source.server, wide);
        source.server.classes.try_emplace(wide.cls, wide.cls).first->second.insert(listed, wide.set);
        return source.backup(true);
    };
    std::string written;
    const double backed_up = processor_time([&] { written = backup(wide.srl); });
    EXPECT_GT(written.size(), std::size_t(4) << 16);
    const double backup_refused =
        processor_time([&] { EXPECT_THROW(backup(flipped(wide.srl)), trel::exception_backup_unwritable); });
    std::cout << "backup of 2^16 values: " << backed_up * 1e3 << " ms, refused: " << backup_refused * 1e3 << " ms\n";
    EXPECT_LT(backup_refused, 4 * backed_up);
}

// A text header that does not read is refused naming one place, the byte
// of the file where reading stopped, whatever kind of fault stopped it.
TEST(Restore, AHeaderThatDoesNotReadNamesTheByteWhereItStopped)
{
    database source;
    fill(source.server);
    const std::string file = source.backup(false);
    const struct {
        const char* name;
        std::string from;
        std::string to;
        std::size_t fault; // from where `from` stands
    } rows[] = {
        {"an attribute without quotes", "name=\"date\"", "name=date\"", 5},
        {"a class no program has", "type=\"trel::uint64\" name=\"unix_date\"", "type=\"no::such\" name=\"unix_date\"",
         0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::size_t at = file.find(r.from);
        ASSERT_NE(at, std::string::npos);
        std::string changed = file;
        changed.replace(at, r.from.size(), r.to);
        database target;
        try {
            target.restore(changed, 0);
            ADD_FAILURE() << "restored";
        } catch (const trel::exception_backup_invalid& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.find(" row "), std::string::npos) << what;
            const std::size_t byte = what.find(" at byte ");
            ASSERT_NE(byte, std::string::npos) << what;
            EXPECT_EQ(what.find(" byte ", byte + 8), std::string::npos) << what;
            const std::size_t named = std::stoul(what.substr(byte + 9));
            // Where the fault is, or (for a fault the reader finds once it
            // has read the element) within the element that holds it.
            EXPECT_LE(named, at + r.fault + r.to.size()) << what;
            EXPECT_GE(named + 200, at + r.fault) << what;
            if (r.fault > 0) {
                EXPECT_EQ(named, at + r.fault) << what;
            }
        }
        expect_untouched(target.server);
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
        try {
            target.restore(file, records ? 0u : 1u);
            ADD_FAILURE() << "a file of the other form was restored";
        } catch (const trel::exception_backup_other_form& e) {
            EXPECT_EQ(e.records(), records);
            EXPECT_EQ(std::string(e.what()),
                      records ? "Backup is in the record form (it begins as an object library), not the text form"
                              : "Backup is in the text form (it begins with an XML header), not the record form");
        }
        expect_untouched(target.server);
        // A file that begins as neither is no backup of either form.
        EXPECT_THROW(target.restore("LIBRARY", 0u), trel::exception_backup_invalid);
        expect_untouched(target.server);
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
    // Nothing but the backup is ever left in its directory.
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        return names;
    };
    source.server.fail["count"] = [] { throw trel::exception_concurrent_update(); };
    EXPECT_THROW(source.db.backup_database(path, trel::odb::backup_options{1}), trel::exception_concurrent_update);
    EXPECT_EQ(contents(), "the good old backup");
    EXPECT_EQ(entries(), std::vector<std::string>{"shop.backup"});

    source.server.fail.clear();
    source.db.backup_database(path, trel::odb::backup_options{1});
    EXPECT_EQ(entries(), std::vector<std::string>{"shop.backup"});
    const std::string written = contents();
    database target;
    target.restore(written, 1);
    EXPECT_EQ(target.server.stored.size(), 4u);

    // A new backup file is the user's alone, whatever the umask.
    const std::string fresh = (dir / "fresh.backup").string();
    const mode_t umask_before = ::umask(0);
    source.db.backup_database(fresh, trel::odb::backup_options{0});
    ::umask(umask_before);
    struct stat made {};
    ASSERT_EQ(::lstat(fresh.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    std::filesystem::remove_all(dir);
}

TEST(BackupFile, NeverReplacesWhatIsNoRegularFile)
{
    trel::testkit::temp_dir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "directory");
    std::ofstream(dir / "kept") << "kept";
    std::filesystem::create_symlink(dir / "kept", dir / "link");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    database source;
    fill(source.server);
    const struct {
        const char* name;
        const char* kind;
        std::filesystem::file_type type;
    } rows[] = {
        {"fifo", "a FIFO", std::filesystem::file_type::fifo},
        {"directory", "a directory", std::filesystem::file_type::directory},
        {"link", "a symbolic link", std::filesystem::file_type::symlink},
        {"dangling", "a symbolic link", std::filesystem::file_type::symlink},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        try {
            source.db.backup_database(dir / r.name, trel::odb::backup_options{1});
            ADD_FAILURE() << "written over";
        } catch (const trel::exception_backup_write_failed& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("it is ") + r.kind), std::string::npos) << e.what();
        }
        EXPECT_EQ(std::filesystem::symlink_status(dir / r.name).type(), r.type);
    }
    std::string kept;
    std::ifstream(dir / "kept") >> kept;
    EXPECT_EQ(kept, "kept");
    EXPECT_EQ(trel::non_regular_entry("/dev/null"), "a character device");
    EXPECT_EQ(trel::non_regular_entry(dir / "kept"), "");
    EXPECT_EQ(trel::non_regular_entry(dir / "absent"), "");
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
