// Users log in with a proof of their stored hash for their own session;
// users and groups keep one reference per group.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "catalogue/DBGroup.h"
#include "catalogue/DBUser.h"
#include "catalogue/password.h"
#include "catalogue_support.h"
#include "server/types/DBSession.h"

namespace {

using namespace trel;

// A reference with an id that also caches its group, as one loaded from the
// catalogue does.
ref<DBGroup> ref_to(DBGroup& g, std::uint64_t id)
{
    ref<DBGroup> r{obj_id(id)};
    r.update_ref(obj_ref(DBGroup::kmv_class, &g));
    return r;
}

std::vector<std::uint64_t> ids_of(const group_set& set)
{
    std::vector<std::uint64_t> out;
    for (const ref<DBGroup>& r : set)
        out.push_back(r.object_id().value());
    return out;
}

TEST(user, login_checks_the_proof_for_the_session)
{
    const ref<DBSession> mine(obj_id(0x1a));
    const ref<DBSession> other(obj_id(0x1b));
    const password secret("secret");
    struct login_case {
        const char* name;
        user_id id;
        password stored;
        SessionPwd proof;
        bool accepted;
    };
    const login_case cases[] = {
        {"right password, own session", "alice", secret, SessionPwd(mine, secret), true},
        {"proof made for another session", "alice", secret, SessionPwd(other, secret), false},
        {"proof of another password", "alice", secret, SessionPwd(mine, password("Secret")), false},
        {"proof of the empty password", "alice", secret, SessionPwd(mine, password()), false},
        {"the stored hash sent as proof", "alice", secret, SessionPwd(), false},
        // A user without a password never logs in, not even with the proof
        // that matches its empty hash.
        {"empty stored hash, matching proof", "bob", password(), SessionPwd(mine, password()), false},
        {"empty stored hash, empty proof", "bob", password(), SessionPwd(), false},
        {"internal user with a matching proof", DBUser::internal_database_user, secret, SessionPwd(mine, secret),
         false},
    };
    for (const login_case& c : cases) {
        const DBUser u(c.id, c.stored);
        EXPECT_EQ(u.authenticate(mine, c.proof), c.accepted) << c.name;
    }
    EXPECT_EQ(DBUser::internal_database_user.text(), "trel::server::database");
}

TEST(user, a_new_password_replaces_the_old_one)
{
    const ref<DBSession> s(obj_id(0x77));
    DBUser u(user_id("carol"), password("old"));
    const SessionPwd old_proof(s, password("old"));
    EXPECT_TRUE(u.authenticate(s, old_proof));
    EXPECT_TRUE(u.authenticate(s, old_proof)); // the same proof every time
    EXPECT_TRUE(u.authenticate(password("old")));

    u.password(password("new"));
    EXPECT_FALSE(u.authenticate(s, old_proof));
    EXPECT_TRUE(u.authenticate(s, SessionPwd(s, password("new"))));
    EXPECT_TRUE(u.authenticate(password("new")));
    EXPECT_FALSE(u.authenticate(password("old")));

    u.password(password());
    EXPECT_FALSE(u.authenticate(password()));
    EXPECT_FALSE(u.authenticate(s, SessionPwd(s, password())));
}

TEST(user, groups_are_kept_once_each_in_id_order)
{
    DBGroup admins(group_id("admins")), staff(group_id("staff"), "everyone");
    EXPECT_EQ(admins.description(), "");
    EXPECT_EQ(staff.description(), "everyone");

    DBUser u(user_id("dave"), password("pw"));
    EXPECT_TRUE(u.groups().empty());
    EXPECT_EQ(u.description(), "");
    u.add_group(ref_to(staff, 0x30));
    u.add_group(ref_to(admins, 0x20));
    u.add_group(ref_to(staff, 0x30));
    u.add_group(ref<DBGroup>(obj_id(0x20))); // the same group, not loaded
    EXPECT_EQ(ids_of(u.groups()), (std::vector<std::uint64_t>{0x20, 0x30}));

    // Groups that have no id yet stay apart, and each is kept once.
    DBGroup fresh1(group_id("new1")), fresh2(group_id("new2"));
    cattest::id_model model;
    DBUser v(user_id("erin"), password("pw"));
    v.add_group(ref<DBGroup>(&fresh1));
    v.add_group(ref<DBGroup>(&fresh2));
    v.add_group(ref<DBGroup>(&fresh1));
    ASSERT_EQ(v.groups().size(), 2u);
    std::set<DBGroup*> members;
    for (const ref<DBGroup>& r : v.groups()) {
        EXPECT_EQ(r.object_id(), obj_id::na());
        members.insert(r.ptr_t());
    }
    EXPECT_EQ(members, (std::set<DBGroup*>{&fresh1, &fresh2}));

    // Written, they get their ids from the model (here against their order
    // in the set); the set then keeps id order and holds each group once.
    model.objectid(obj_ref(DBGroup::kmv_class, std::next(v.groups().begin())->ptr_n()));
    for (const ref<DBGroup>& r : v.groups())
        r.set_model(&model);
    for (const ref<DBGroup>& r : v.groups())
        EXPECT_NE(r.object_id(), obj_id::na());
    const obj_id id1 = model.objectid(obj_ref(DBGroup::kmv_class, &fresh1));
    v.add_group(ref<DBGroup>(id1));
    v.add_group(ref<DBGroup>(&fresh2));
    EXPECT_EQ(v.groups().size(), 2u);
    EXPECT_TRUE(std::is_sorted(v.groups().begin(), v.groups().end(), v.groups().key_comp()));

    v.add_group(ref<DBGroup>());
    EXPECT_EQ(v.groups().size(), 2u);
}

} // namespace
