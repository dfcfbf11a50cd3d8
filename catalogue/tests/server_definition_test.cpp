// The server definition with its users, groups and database definitions as
// stored and read back; the limits and defaults every database starts with;
// the group sets that decide who may use a database; database directories.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/DBGroup.h"
#include "catalogue/DBUser.h"
#include "catalogue/ServerDefinition.h"
#include "catalogue/password.h"
#include "catalogue_support.h"
#include "platform/directory.h"
#include "testing/temp_dir.h"

namespace cattest {
namespace {

using namespace trel;
using DatabaseDefinition = ServerDefinition::DatabaseDefinition;
using CacheManagement = ServerDefinition::CacheManagement;
using QueryConstraints = ServerDefinition::QueryConstraints;

// Checks how the server definition and the objects it refers to are described, filled with
// defaults, written and read back. The large round trip builds a few groups, users and databases,
// gives each a fixed id in one id_model and writes them one at a time with that model, so
// references can be compared by id. Group sets are tried both with references that just point to a
// group and after these have received ids, since gaining an id must neither break the order nor
// let a group in twice. The last test works on real directories below a temporary one.
template <class T>
const cls_base* native_cls() { return &cls_reg::get_cls_base<T>(); }

TEST(server_definition, catalogue_classes_resolve_with_their_members_in_order)
{
    // For a class with a base, the list holds just the members the class adds: the rows on top of
    // trel::DBItemBase do not repeat its _options.
    const class_shape shapes[] = {
        {"trel::password", native_cls<password>(), "", {"_password"}},
        {"trel::SessionPwd", native_cls<SessionPwd>(), "", {"_password"}},
        {"trel::DBGroup", native_cls<DBGroup>(), "trel::DBItemBase", {"_groupid", "_description"}},
        {"trel::DBUser", native_cls<DBUser>(), "trel::DBItemBase", {"_userid", "_password", "_groups", "_description"}},
        {"trel::ServerDefinition",
         native_cls<ServerDefinition>(),
         "trel::DBItemBase",
         {"description", "models", "users", "groups", "default_cache_management", "server_cache_management"}},
        {"trel::ServerDefinition::DatabaseDefinition",
         native_cls<DatabaseDefinition>(),
         "trel::DBItemBase",
         {"_id", "_path", "_description", "_groups", "_odbconfig_object_id", "_active_cache_management",
          "_database_cache_management", "_query_constraints"}},
        {"trel::ServerDefinition::CacheManagement",
         native_cls<CacheManagement>(),
         "",
         {"cache_max", "cache_accept", "cache_object_max", "max_cache_time", "index_cache_max_count",
          "index_cache_accept_count", "max_index_cache_time"}},
        // Stored with the qualified prefix: a reader that looks for the bare
        // name does not find the member.
        {"trel::ServerDefinition::QueryConstraints",
         native_cls<QueryConstraints>(),
         "",
         {"ServerDefinition::QueryConstraints::max_selectresponse_count",
          "ServerDefinition::QueryConstraints::max_selectresponse_size",
          "ServerDefinition::QueryConstraints::max_requestresponse_count",
          "ServerDefinition::QueryConstraints::max_requestresponse_size"}},
    };
    for (const class_shape& s : shapes)
        expect_shape(s);
    EXPECT_EQ(QueryConstraints::kmv_class.get_member(mbr_id("max_selectresponse_count")), nullptr);
    EXPECT_EQ(ServerDefinition::instance_name.text(), "ServerDefinition");
}

TEST(server_definition, limits_start_at_their_defaults_and_copy_member_wise)
{
    // The defaults are repeated as literals, so changing one means changing it here too. The three
    // cache sizes are 400, 200 and 10 times 1'048'576, and each accept limit is half of its
    // maximum.
    const CacheManagement cm;
    EXPECT_EQ(cm.cache_max, 419'430'400u);
    EXPECT_EQ(cm.cache_accept, 209'715'200u);
    EXPECT_EQ(cm.cache_object_max, 10'485'760u);
    EXPECT_EQ(cm.max_cache_time, 120u);
    EXPECT_EQ(cm.index_cache_max_count, 100'000u);
    EXPECT_EQ(cm.index_cache_accept_count, 50'000u);
    EXPECT_EQ(cm.max_index_cache_time, 300u);
    const QueryConstraints qc;
    EXPECT_EQ(qc.max_selectresponse_count, 10'000u);
    EXPECT_EQ(qc.max_selectresponse_size, 500'000u);
    EXPECT_EQ(qc.max_requestresponse_count, 100'000u);
    EXPECT_EQ(qc.max_requestresponse_size, 500'000u);

    // Changes a single member, so the copy can show both that a changed value is carried over and
    // that an untouched one keeps its default.
    CacheManagement changed;
    changed.max_index_cache_time = 1;
    const CacheManagement copy = changed;
    EXPECT_EQ(copy.max_index_cache_time, 1u);
    EXPECT_EQ(copy.cache_max, 419'430'400u);

    const ServerDefinition plain;
    // Compares addresses: a plain definition points to the shared static record and holds no copy,
    // so a change to that record is seen through each definition that points to it.
    EXPECT_EQ(plain.default_cache_management, &ServerDefinition::default_server_cache_management);
    EXPECT_EQ(plain.server_cache_management, nullptr);
    const ServerDefinition made(changed);
    ASSERT_NE(made.server_cache_management, nullptr);
    // The definition has a record of its own with the same content, so later changes to changed do
    // not reach it.
    EXPECT_NE(made.server_cache_management.get(), &changed);
    EXPECT_EQ(made.server_cache_management->max_index_cache_time, 1u);
}

TEST(database_definition, new_definitions)
{
    // a and b keep the address of this record, as checked below. It is declared before them and so
    // outlives them.
    CacheManagement active;
    const DatabaseDefinition a(database_name("shop"), "/srv/db/a", "the shop", &active);
    const DatabaseDefinition b(database_name("shop"), "/srv/db/b", &active);
    const DatabaseDefinition plain;
    EXPECT_NE(a.odbconfig_object_id(), obj_id::null());
    // Both definitions are called shop, yet their ids differ: the id, not the name, tells them
    // apart. A definition made without arguments has the null id.
    EXPECT_NE(a.odbconfig_object_id(), b.odbconfig_object_id());
    EXPECT_EQ(plain.odbconfig_object_id(), obj_id::null());
    EXPECT_EQ(a.id(), database_name("shop"));
    EXPECT_EQ(a.description(), "the shop");
    EXPECT_EQ(b.description(), "");
    EXPECT_EQ(a.active_cache_management(), &active);
    EXPECT_EQ(plain.active_cache_management(), nullptr);
    // These values hold for both ways of naming a database and for the plain definition alike; for
    // the plain one the index paths are compared with whatever path it starts with.
    for (const DatabaseDefinition* d : {&a, &b, &plain}) {
        EXPECT_EQ(d->database_limits(), 10'000'000'000u);
        ASSERT_NE(d->query_constraints(), nullptr);
        EXPECT_EQ(d->query_constraints()->max_selectresponse_count, 10'000u);
        EXPECT_EQ(d->path_typeindex(), d->path());
        EXPECT_EQ(d->path_fieldindex(), d->path());
        EXPECT_TRUE(d->groups().empty());
    }
}

TEST(database_definition, group_sets_keep_each_group_once)
{
    // The set refers to these groups by address. They are locals declared before d, so they are
    // still there when d and its references are destroyed.
    DBGroup g1(group_id("g1")), g2(group_id("g2")), g3(group_id("g3"));
    id_model model;
    DatabaseDefinition d(database_name("x"), "/nowhere", nullptr);
    EXPECT_TRUE(d.add_group(&g1));
    // Adding a group that is already in the set also returns true, so the result does not tell
    // whether the set grew; the size does. False is returned below for a null pointer.
    EXPECT_TRUE(d.add_group(&g1));
    EXPECT_EQ(d.groups().size(), 1u);
    EXPECT_TRUE(d.add_group(&g2));
    EXPECT_EQ(d.groups().size(), 2u);
    EXPECT_TRUE(d.has_group(&g1));
    EXPECT_TRUE(d.has_group(&g2));
    EXPECT_FALSE(d.has_group(&g3));
    EXPECT_FALSE(d.add_group(nullptr));

    // Once written, the groups have their ids (here against their order in
    // the set), and a reference from the catalogue to one of them is the
    // same element.
    model.objectid(obj_ref(DBGroup::kmv_class, std::next(d.groups().begin())->ptr_n()));
    // The line above asks the model for the second element's id before this loop reaches the
    // first. The loop then gives ids to references while they sit in the set, which can change how
    // they compare without the set moving them.
    for (const ref<DBGroup>& r : d.groups())
        r.set_model(&model);
    // Asks the same model again for g1, which must now have a real id, since the next step builds
    // a reference from it.
    const obj_id id_of_g1 = model.objectid(obj_ref(DBGroup::kmv_class, &g1));
    ASSERT_NE(id_of_g1, obj_id::na());
    // This reference holds an id and no pointer. It has to match the element that was added
    // through the address of g1, or the set would grow to three.
    insert_group(d.groups(), ref<DBGroup>(id_of_g1));
    EXPECT_TRUE(d.add_group(&g2));
    EXPECT_EQ(d.groups().size(), 2u);
    // Uses the set's own comparison. If the elements were out of order under it, later lookups and
    // inserts could miss a group that is present.
    EXPECT_TRUE(std::is_sorted(d.groups().begin(), d.groups().end(), d.groups().key_comp()));

    // Shares a group with a user's set: may be used by that user. Both
    // sets come from the catalogue, with ids.
    DBUser u(user_id("u"), password("p"));
    // g3 is not in the set of d, so a user with this group alone has nothing in common with the
    // database.
    u.add_group(ref<DBGroup>(model.objectid(obj_ref(DBGroup::kmv_class, &g3))));
    EXPECT_FALSE(d.has_groups(u.groups()));
    // One shared group is enough: the user now has g2 and g3, the database g1 and g2.
    u.add_group(ref<DBGroup>(model.objectid(obj_ref(DBGroup::kmv_class, &g2))));
    EXPECT_TRUE(d.has_groups(u.groups()));
    // An empty set shares no group, so it never matches, whatever groups the database has.
    EXPECT_FALSE(d.has_groups(group_set()));
}

TEST(server_definition, a_catalogue_round_trips_object_by_object)
{
    // Each catalogue object is its own stored object; references between
    // them travel as the ids the writing model gives their targets.
    id_model ids;
    auto sd = std::make_unique<ServerDefinition>(ServerDefinition::default_server_cache_management);
    sd->description = "test server";
    // Changes the definition's own copy of the record. The default record read back below must
    // still have 419'430'400.
    sd->server_cache_management->cache_max = 1234;
    // These objects are made with new and never deleted here, because the maps of sd take them
    // over through their references and free them with sd.
    auto* root_group = new DBGroup(group_id("root"), "administrators");
    auto* staff = new DBGroup(group_id("staff"));
    auto* root = new DBUser(user_id("root"), password("rootpw"));
    auto* ann = new DBUser(user_id("ann"), password("annpw"));
    ann->description("accounts");
    // Both databases get the address of the record that sd owns, so sd has to live as long as they
    // are used.
    auto* server_db =
        new DatabaseDefinition(database_name::server, "/srv/trel/server", sd->server_cache_management.get());
    auto* shop = new DatabaseDefinition(database_name("shop"), "/srv/trel/0000000000000abc", "orders and stock",
                                        sd->server_cache_management.get());
    // Fixed ids let the expected references be written out. In decimal, as the names lambda prints
    // them, 0x11 and 0x12 are 17 and 18, 0x21 and 0x22 are 33 and 34, 0x31 and 0x32 are 49 and 50.
    ids.set_id(root_group, 0x11);
    ids.set_id(staff, 0x12);
    ids.set_id(root, 0x21);
    ids.set_id(ann, 0x22);
    ids.set_id(server_db, 0x31);
    ids.set_id(shop, 0x32);
    // New objects: the references carry no ids until they are written.
    sd->groups.emplace(root_group->id(), ref<DBGroup>(root_group));
    sd->groups.emplace(staff->id(), ref<DBGroup>(staff));
    sd->users.emplace(root->id(), ref<DBUser>(root));
    sd->users.emplace(ann->id(), ref<DBUser>(ann));
    sd->models.emplace(server_db->id(), ref<DatabaseDefinition>(server_db));
    sd->models.emplace(shop->id(), ref<DatabaseDefinition>(shop));
    // The users are given the references held by the map, the databases below the plain group
    // pointers. Both ways must end in the same ids when written.
    root->add_group(sd->groups.at(group_id("root")));
    ann->add_group(sd->groups.at(group_id("staff")));
    // ann gets staff before root, so reading her groups back as 0x11, 0x12 shows id order and not
    // the order of adding.
    ann->add_group(sd->groups.at(group_id("root")));
    server_db->add_group(root_group);
    shop->add_group(staff);
    shop->add_group(root_group);
    option_set opts;
    // The suffix L selects the value class for long, where a plain 5 would select the one for int.
    opts.add(option("quota", 5L));
    shop->assign_options(opts);

    // Every write in this test is given the same model, so a group has one id no matter which
    // object refers to it.
    const std::unique_ptr<ServerDefinition> sd_back = read_graph<ServerDefinition>(write_graph(*sd, ids));
    EXPECT_EQ(sd_back->description, "test server");
    ASSERT_NE(sd_back->server_cache_management, nullptr);
    EXPECT_EQ(sd_back->server_cache_management->cache_max, 1234u);
    ASSERT_NE(sd_back->default_cache_management, nullptr);
    EXPECT_EQ(sd_back->default_cache_management->cache_max, 419'430'400u);
    // Turns one map into texts of key and id, such as root@17, so a single comparison covers
    // names, ids and order. It is generic because the three maps have different types.
    auto names = [](const auto& map) {
        std::vector<std::string> out;
        for (const auto& [name, r] : map)
            out.push_back(std::string(name) + "@" + std::to_string(r.object_id().value()));
        return out;
    };
    EXPECT_EQ(names(sd_back->groups), (std::vector<std::string>{"root@17", "staff@18"}));
    // ann comes first although her id is the higher one: the maps are ordered by name. The same
    // holds for shop@50 before trel::server@49.
    EXPECT_EQ(names(sd_back->users), (std::vector<std::string>{"ann@34", "root@33"}));
    EXPECT_EQ(names(sd_back->models), (std::vector<std::string>{"shop@50", "trel::server@49"}));

    const std::unique_ptr<DBUser> ann_back = read_graph<DBUser>(write_graph(*ann, ids));
    EXPECT_EQ(ann_back->id(), user_id("ann"));
    EXPECT_EQ(ann_back->description(), "accounts");
    // Shows that the stored password came through in a form that still accepts the original one.
    EXPECT_TRUE(ann_back->authenticate(password("annpw")));
    std::vector<std::uint64_t> group_ids;
    for (const ref<DBGroup>& r : ann_back->groups())
        group_ids.push_back(r.object_id().value());
    EXPECT_EQ(group_ids, (std::vector<std::uint64_t>{0x11, 0x12}));

    const std::unique_ptr<DBGroup> group_back = read_graph<DBGroup>(write_graph(*root_group, ids));
    EXPECT_EQ(group_back->id(), group_id("root"));
    EXPECT_EQ(group_back->description(), "administrators");

    // Two groups added as objects, one after the other, stay two.
    const std::unique_ptr<DatabaseDefinition> shop_back = read_graph<DatabaseDefinition>(write_graph(*shop, ids));
    EXPECT_EQ(shop_back->id(), database_name("shop"));
    EXPECT_EQ(shop_back->path(), "/srv/trel/0000000000000abc");
    EXPECT_EQ(shop_back->description(), "orders and stock");
    // The id made for the new definition is kept; reading must not draw another.
    EXPECT_EQ(shop_back->odbconfig_object_id(), shop->odbconfig_object_id());
    // The vector still holds the ids of ann's groups; without clearing it the result would have
    // four entries.
    group_ids.clear();
    for (const ref<DBGroup>& r : shop_back->groups())
        group_ids.push_back(r.object_id().value());
    EXPECT_EQ(group_ids, (std::vector<std::uint64_t>{0x11, 0x12}));
    EXPECT_TRUE(shop_back->options() == opts);
    // The size limit is not stored: a definition read back has the default.
    EXPECT_EQ(shop_back->database_limits(), 10'000'000'000u);
    // The stored active record, not the server definition's.
    ASSERT_NE(shop_back->active_cache_management(), nullptr);
    // The content is the same, 1234, but the address differs: reading made a separate record, so
    // changes to one are not seen through the other.
    EXPECT_NE(shop_back->active_cache_management(), sd->server_cache_management.get());
    EXPECT_EQ(shop_back->active_cache_management()->cache_max, 1234u);
    EXPECT_EQ(shop_back->query_constraints()->max_requestresponse_size, 500'000u);

    // The definition frees what its maps hold (checked by the leak checker).
    sd.reset();
}

TEST(database_definition, a_definition_read_without_reply_limits_gets_the_defaults)
{
    DatabaseDefinition d(database_name("d"), "/p", nullptr);
    // Take the record away the way a peer could leave it out.
    const auto* member = DatabaseDefinition::kmv_class.get_member(mbr_id("_query_constraints"));
    ASSERT_NE(member, nullptr);
    // Casting to a reference throws std::bad_cast if the member is not held through a pointer
    // class, so the test fails here and does not go on with a wrong type.
    const auto& ptr_cls = dynamic_cast<const cls_pointer_base&>(member->get_cls());
    // get_ptr gives the place of the member inside d, and the reset leaves a null pointer there, a
    // state that none of the constructors used in this file produce.
    ptr_cls.reset(member->get_ptr(&d), nullptr);
    ASSERT_EQ(d.query_constraints(), nullptr);

    const std::unique_ptr<DatabaseDefinition> back = round_trip(d);
    // d was written without the record, so the one found here was supplied on the reading side.
    ASSERT_NE(back->query_constraints(), nullptr);
    EXPECT_EQ(back->query_constraints()->max_selectresponse_count, 10'000u);
}

TEST(database_definition, directories_are_made_by_the_server_for_its_user_alone)
{
    testkit::temp_dir dir;
    const obj_id id(0xabc);
    // The directory name is the id as 16 hexadecimal digits with leading zeros, so 0xabc becomes
    // 0000000000000abc.
    const std::string path = DatabaseDefinition::directory_in(dir.path(), id);
    EXPECT_EQ(path, dir.path() + "/0000000000000abc");

    DatabaseDefinition d(database_name("shop"), path, nullptr);
    // Making a definition does not touch the disk; the directory appears with create_directory.
    EXPECT_FALSE(d.exist());
    // With the mask cleared, the mode seen below is the one create_directory itself asks for. A
    // mask of 077 would turn even a request for 0777 into 0700 and hide the difference. The mask
    // belongs to the whole process, so it is put back right after the call.
    const mode_t old_mask = ::umask(0);
    d.create_directory();
    ::umask(old_mask);
    EXPECT_TRUE(d.exist());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 keeps the set-id and sticky bits in the comparison too, so 0700 means full
    // access for the owner and nothing else.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // An existing database is never taken over.
    EXPECT_THROW(d.create_directory(), directory::exception_dir_pathexist);
    // The parent directory missing does not exist. Only the last part of a path is created, so
    // this fails and does not build the parents.
    DatabaseDefinition nested(database_name("n"), dir / "missing/below", nullptr);
    EXPECT_THROW(nested.create_directory(), directory::exception_dir_pathnotfound);
}

} // namespace
} // namespace cattest
