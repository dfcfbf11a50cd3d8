// The rules no change of the catalogue may break, on views made by hand,
// and the reading of a commit's records into the view they leave.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "catalogue/DBGroup.h"
#include "catalogue/DBUser.h"
#include "catalogue/ServerDefinition.h"
#include "catalogue/password.h"
#include "client/local_model.h"
#include "server/catalogue_guard.h"
#include "srl/bin/srl_bin.h"

namespace catalogue_guard_test {

using trel::obj_id;
using trel::catalogue_guard::view;

// Root (user 0x12) in group root (0x11), which "trel::server" (0x13) holds;
// database shop (0x14) in "../databases/shop".
view sound()
{
    view v;
    // The views tie everything together by object id, and names appear only as keys of the first
    // three maps. The second test writes its server definition under this same 0x10, which is how
    // that record is told from the one under 0x99.
    v.definition = obj_id(0x10);
    v.users = {{trel::user_id("root"), obj_id(0x12)}};
    v.groups = {{trel::group_id("root"), obj_id(0x11)}};
    v.databases = {{trel::database_name::server, obj_id(0x13)}, {trel::database_name("shop"), obj_id(0x14)}};
    // Root's way in runs through three entries that must agree: user 0x12 is in group 0x11, 0x12
    // can log in, and database 0x13 admits 0x11. Several rows below break just one of these links.
    v.user_groups = {{obj_id(0x12), {obj_id(0x11)}}};
    v.can_log_in = {obj_id(0x12)};
    v.database_groups = {{obj_id(0x13), {obj_id(0x11)}}, {obj_id(0x14), {obj_id(0x11)}}};
    v.database_paths = {{obj_id(0x13), "."}, {obj_id(0x14), "../databases/shop"}};
    return v;
}

// Each row applies one change to a fresh copy of the sound view and has the guard compare it with
// an unchanged one, so rows can't influence each other and their order doesn't matter.
TEST(CatalogueGuard, EachRuleRefusesWhatBreaksItAndLetsTheRestThrough)
{
    const struct {
        const char* name;
        void (*change)(view&);
        const char* refusal; // empty: allowed
    } rows[] = {
        {"nothing", [](view&) {}, ""},
        {"drop root", [](view& v) { v.users.erase(trel::user_id("root")); }, "The user 'root' cannot be dropped"},
        {"empty group root", [](view& v) { v.user_groups[obj_id(0x12)].clear(); }, "The group 'root' is the last"},
        {"group root from trel::server", [](view& v) { v.database_groups[obj_id(0x13)].clear(); },
         "The group 'root' is the last"},
        {"drop trel::server", [](view& v) { v.databases.erase(trel::database_name::server); },
         "The database \"trel::server\" is the server's own: it cannot be dropped"},
        {"a second way in, then group root emptied",
         [](view& v) {
             // Ann's path is complete: 0x20 is in group 0x21, can log in, and 0x21 is admitted to
             // database 0x13. Emptying root's groups then still leaves one user with a way in, so
             // the change is allowed.
             v.users[trel::user_id("ann")] = obj_id(0x20);
             v.user_groups[obj_id(0x20)] = {obj_id(0x21)};
             v.can_log_in.insert(obj_id(0x20));
             v.database_groups[obj_id(0x13)].insert(obj_id(0x21));
             v.user_groups[obj_id(0x12)].clear();
         },
         ""},
        {"a second way in through a user who cannot log in, then group root emptied",
         [](view& v) {
             // The same path as ann's, but 0x20 is left out of can_log_in, so it doesn't count and
             // root's group remains the last way in.
             v.users[trel::user_id("carol")] = obj_id(0x20);
             v.user_groups[obj_id(0x20)] = {obj_id(0x21)};
             v.database_groups[obj_id(0x13)].insert(obj_id(0x21));
             v.user_groups[obj_id(0x12)].clear();
         },
         "The group 'root' is the last"},
        {"root's password taken", [](view& v) { v.can_log_in.clear(); },
         "The user 'root' is the last who can log in to \"trel::server\""},
        {"a second way in through the internal user's name",
         [](view& v) {
             // Here the user can log in and sits in the admitted group 0x11, so only the name can
             // make the guard discount it.
             v.users[trel::DBUser::internal_database_user] = obj_id(0x20);
             v.user_groups[obj_id(0x20)] = {obj_id(0x11)};
             v.can_log_in.insert(obj_id(0x20));
             v.user_groups[obj_id(0x12)].clear();
         },
         "The group 'root' is the last"},
        {"the server's database renamed",
         [](view& v) {
             // Object 0x13 stays in the view with its groups and path; only its key changes. The
             // rule therefore has to look at the name as well as the id.
             v.databases.erase(trel::database_name::server);
             v.databases[trel::database_name("renamed")] = obj_id(0x13);
         },
         "The database \"trel::server\" is the server's own: it cannot be dropped or renamed"},
        {"a group of trel::server without members", [](view& v) { v.database_groups[obj_id(0x13)] = {obj_id(0x21)}; },
         "The group 'root' is the last"},
        {"move shop", [](view& v) { v.database_paths[obj_id(0x14)] = "/elsewhere"; },
         "The directory of database 'shop' is the server's to choose; it stays '../databases/shop'"},
        {"rename shop", [](view& v) {
             // The id 0x14 and its directory entry stay as they were, so an ordinary database may
             // change its name while its path keeps the old one.
             v.databases.erase(trel::database_name("shop"));
             v.databases[trel::database_name("store")] = obj_id(0x14);
         },
         ""},
        {"a database from outside", [](view& v) {
             // The id 0x30 is absent from the view before the change, which sets this apart from a
             // rename, where a known id gets a new key.
             v.databases[trel::database_name("planted")] = obj_id(0x30);
             v.database_paths[obj_id(0x30)] = "/srv/other";
         },
         "Database 'planted' is not one the server made"},
        {"drop shop", [](view& v) { v.databases.erase(trel::database_name("shop")); }, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        view after = sound();
        r.change(after);
        // An empty refusal means the check must return without throwing; otherwise the text has to
        // occur somewhere in the exception's message, so a row may give just its beginning.
        if (std::string(r.refusal).empty()) {
            EXPECT_NO_THROW(trel::catalogue_guard::check(sound(), after));
            continue;
        }
        try {
            trel::catalogue_guard::check(sound(), after);
            // Reached only when the check returned normally. It records a failure without
            // throwing, so the remaining rows still run.
            ADD_FAILURE() << "let through";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(r.refusal), std::string::npos) << e.what();
        }
    }
    // A catalogue that breaks a rule already is not held to it.
    view broken = sound();
    // Root is missing both before and after, so the second view does not introduce the breach.
    broken.users.clear();
    view later = broken;
    later.database_paths[obj_id(0x14)] = "../databases/shop";
    EXPECT_NO_THROW(trel::catalogue_guard::check(broken, later));
}

// Records as a client commits them: the server definition without root,
// root's user record out of group root, a user record without a password,
// and the server's database in a new directory. Each is read into the view;
// records of other classes and of another server definition object are
// passed over.
TEST(CatalogueGuard, ACommitsRecordsGiveTheViewTheyLeave)
{
    trel::ServerDefinition::static_init();
    trel::local_model model;
    trel::srl_bin writer(model);
    std::ostringstream records;
    const auto write = [&](const trel::obj_ref& object, obj_id id) {
        // Records are appended to one stream, and the number of calls must match the count of 6
        // given to after_records below.
        writer.externalize_object(records, object, trel::object_meta(id, trel::obj_version(2)));
    };
    trel::ServerDefinition def;
    // The reference carries just an id. No record for 0x20 follows, so ann's entry in the
    // resulting users must come from the definition alone.
    def.users[trel::user_id("ann")] = trel::ref<trel::DBUser>(obj_id(0x20));
    def.groups[trel::group_id("root")] = trel::ref<trel::DBGroup>(obj_id(0x11));
    // Shop is left out, so the resulting databases shrink from two to one: the definition's maps
    // replace the earlier ones and are not merged into them.
    def.models[trel::database_name::server] = trel::ref<trel::ServerDefinition::DatabaseDefinition>(obj_id(0x13));
    write(trel::obj_ref(&trel::ServerDefinition::kmv_class, &def), obj_id(0x10));
    trel::ServerDefinition other;
    // This empty definition comes after the real one; if it were taken, it would wipe the users,
    // groups and databases just read.
    write(trel::obj_ref(&trel::ServerDefinition::kmv_class, &other), obj_id(0x99));
    trel::DBUser root(trel::user_id("root"), trel::password("x"));
    // Root moves from group 0x11 to 0x21, and its record has a password, so 0x12 must stay among
    // those who can log in.
    root.groups().insert(trel::ref<trel::DBGroup>(obj_id(0x21)));
    write(trel::obj_ref(&trel::DBUser::kmv_class, &root), obj_id(0x12));
    trel::DBGroup group(trel::group_id("staff"));
    write(trel::obj_ref(&trel::DBGroup::kmv_class, &group), obj_id(0x21));
    trel::ServerDefinition::DatabaseDefinition own(trel::database_name::server, "/moved", nullptr);
    own.groups().insert(trel::ref<trel::DBGroup>(obj_id(0x21)));
    write(trel::obj_ref(&trel::ServerDefinition::DatabaseDefinition::kmv_class, &own), obj_id(0x13));

    // A user who could log in before and whose record now has no password.
    trel::DBUser eve(trel::user_id("eve"), trel::password());
    write(trel::obj_ref(&trel::DBUser::kmv_class, &eve), obj_id(0x24));
    view before = sound();
    // Eve has to be able to log in beforehand, or her absence afterwards would prove nothing.
    before.can_log_in.insert(obj_id(0x24));

    const view after = trel::catalogue_guard::after_records(before, records.str(), 6, nullptr);
    EXPECT_EQ(after.users, (std::map<trel::user_id, obj_id>{{trel::user_id("ann"), obj_id(0x20)}}));
    EXPECT_EQ(after.groups, (std::map<trel::group_id, obj_id>{{trel::group_id("root"), obj_id(0x11)}}));
    EXPECT_EQ(after.databases, (std::map<trel::database_name, obj_id>{{trel::database_name::server, obj_id(0x13)}}));
    EXPECT_EQ(after.user_groups.at(obj_id(0x12)), std::set<obj_id>{obj_id(0x21)});
    EXPECT_EQ(after.can_log_in, std::set<obj_id>{obj_id(0x12)});
    EXPECT_EQ(after.database_groups.at(obj_id(0x13)), std::set<obj_id>{obj_id(0x21)});
    // Reading takes the new directory as it stands and does not throw; judging a change is left to
    // check.
    EXPECT_EQ(after.database_paths.at(obj_id(0x13)), "/moved");
    // Untouched records keep what they had.
    EXPECT_EQ(after.database_paths.at(obj_id(0x14)), "../databases/shop");

    // Fewer records than announced, or bytes that are no records: what reads
    // is taken, the rest is the store's to refuse.
    const std::string cut = records.str().substr(0, records.str().size() / 2);
    // Half the bytes are given while five records are announced, so reading runs out of input
    // early. Only the absence of an exception is tested, not what was taken.
    EXPECT_NO_THROW(trel::catalogue_guard::after_records(sound(), cut, 5, nullptr));
    EXPECT_NO_THROW(trel::catalogue_guard::after_records(sound(), "not records", 3, nullptr));
}

} // namespace catalogue_guard_test
