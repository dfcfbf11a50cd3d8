// The shell's connection state and the completers that ask the server, in
// this process over string streams, against the live treld: the cached
// server definition (loaded once and refreshed, cleared, reverted, dropped
// with its connection), the candidates of groups, databases, users,
// classes, member fields and indices, and the connected versions.
#include <gtest/gtest.h>

#include <sstream>

#include "catalogue/ServerDefinition.h"
#include "catalogue/db_property.h"
#include "catalogue/name_types.h"
#include "shell/argument.h"
#include "shell/commands/core/connected_version.h"
#include "shell/completion/server_completers.h"
#include "shell/shell.h"
#include "shell/tests/live_server.h"

namespace server_state_test {

using namespace orvane_admin;
using shell_server_test::live_server;
using shell_server_test::shared_server;

struct connected_shell {
    explicit connected_shell(const std::string& database = "trel::server")
    {
        sh.state().db(server.root_client(database));
    }
    live_server& server = shared_server();
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    shell sh{in, out, err};
};

TEST(ServerState, TheDefinitionIsReadAfreshClearedRevertedAndDroppedWithItsConnection)
{
    connected_shell c;
    shell_state& state = c.sh.state();
    ASSERT_TRUE(state.connected_to_root());
    EXPECT_EQ(state.cached_definition(), nullptr);
    trel::ServerDefinition* first = state.server_definition();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->groups.contains(trel::group_id("st_g1")));

    // Another client's change is seen by the next use.
    c.server.root_client()->create_group(trel::group_id("st_g1"), "");
    trel::ServerDefinition* second = state.server_definition();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(state.cached_definition(), second);
    EXPECT_TRUE(second->groups.contains(trel::group_id("st_g1")));

    // A local edit, dropped by a revert.
    second->groups.erase(trel::group_id("st_g1"));
    trel::ServerDefinition* reverted = state.revert_server_objects();
    ASSERT_NE(reverted, nullptr);
    EXPECT_TRUE(reverted->groups.contains(trel::group_id("st_g1")));

    state.clear_server_objects();
    EXPECT_EQ(state.cached_definition(), nullptr);
    ASSERT_NE(state.server_definition(), nullptr);
    EXPECT_TRUE(state.cached_definition()->groups.contains(trel::group_id("st_g1")));

    // A new connection drops what the old one read before the old one goes.
    state.db(c.server.root_client());
    EXPECT_EQ(state.cached_definition(), nullptr);
    ASSERT_NE(state.server_definition(), nullptr);
    EXPECT_TRUE(state.cached_definition()->groups.contains(trel::group_id("st_g1")));
}

TEST(ServerState, CatalogueCompletersOfferTheServersNamesOnlyOnItsOwnDatabase)
{
    {
        auto root = shared_server().root_client();
        root->create_group(trel::group_id("cc_g1"), "");
        root->create_group(trel::group_id("cc_g2"), "");
        root->create_group(trel::group_id("cc_\033[2Jz"), "");
        root->create_database(trel::database_name("cc_db"), trel::group_id("root"));
    }
    connected_shell c;
    struct row {
        const completion_function& completer;
        std::string fragment;
        completion expected;
    };
    const row rows[] = {
        {argument_base::group_completion, "cc_g", {"", {"cc_g1", "cc_g2"}}},
        {argument_base::group_completion, "cc_g2", {"", {"cc_g2"}}},
        // A control character of a name shows as '?'.
        {argument_base::group_completion, "cc_?", {"[2Jz", {"cc_?[2Jz"}}},
        {argument_base::group_completion, "cc_x", {}},
        {argument_base::database_completion, "cc_", {"db", {"cc_db"}}},
        {argument_base::database_completion, "trel::s", {"erver", {"trel::server"}}},
        {argument_base::user_completion, "roo", {"t", {"root"}}},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.completer(c.sh, r.fragment), r.expected) << r.fragment;

    // Connected to another database: nothing, though the names exist.
    connected_shell elsewhere("cc_db");
    ASSERT_TRUE(elsewhere.sh.state().connected());
    for (const row& r : rows)
        EXPECT_EQ(r.completer(elsewhere.sh, r.fragment), completion{}) << r.fragment;
}

TEST(ServerState, ClassMemberAndIndexCompletersReadTheConnectedDatabase)
{
    {
        auto root = shared_server().root_client();
        root->create_database(trel::database_name("cm_db"), trel::group_id("root"));
        auto data = shared_server().root_client("cm_db");
        trel::DBGroup stored(trel::group_id("x"), "");
        data->define(trel::DBGroup::kmv_class);
        data->commit(trel::obj_ref(&trel::DBGroup::kmv_class, &stored), trel::object_name("stored"));
        data->rmobj(trel::obj_ref(&trel::DBGroup::kmv_class, &stored));
    }
    connected_shell c("cm_db");
    struct row {
        const completion_function& completer;
        std::string fragment;
        completion expected;
    };
    const row rows[] = {
        {argument_base::class_completion, "trel::DBG", {"roup", {"trel::DBGroup"}}},
        {argument_base::class_completion, "<", {"regex>", {"<regex>"}}},
        // Field names as the serializers know them: with their class.
        {argument_base::class_member_completion, "trel::DBGroup::_d", {"escription", {"trel::DBGroup::_description"}}},
        {argument_base::class_member_completion, "<r", {"egex>", {"<regex>"}}},
        // The type indices of the stored class and of the base its
        // definition names, and no field index: the reminder alone.
        {argument_base::index_completion, "", {"", {"<regex>", "trel::DBGroup", "trel::DBItemBase"}}},
        {argument_base::type_index_completion, "trel::DBG", {"roup", {"trel::DBGroup"}}},
        {argument_base::field_index_completion, "", {"<regex>", {"<regex>"}}},
        {argument_base::type_index_completion, "x", {}},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.completer(c.sh, r.fragment), r.expected) << r.fragment;
    EXPECT_TRUE(all_members(c.sh).contains("trel::DBGroup::_groupid.groupid"));
    // A class of several loaded versions is listed once.
    const completion classes = argument_base::class_completion(c.sh, "");
    EXPECT_EQ(std::count(classes.second.begin(), classes.second.end(), "trel::DBGroup"), 1);
}

} // namespace server_state_test

namespace server_state_test {

TEST(ConnectedVersion, BothVersionsAndUnknownForAMissingServerVersion)
{
    trel::trel_version shell_version;
    shell_version.version = "1.2.3";
    trel::trel_version server_version;
    server_version.version = "4.5.6";
    EXPECT_EQ(versions_line(shell_version, &server_version), "trel: 1.2.3, treld: 4.5.6\n");
    EXPECT_EQ(versions_line(shell_version, nullptr), "trel: 1.2.3, treld: unknown\n");

    // The live server: both of this build.
    connected_shell c;
    const std::string own = c.sh.state().db()->client_version()->version;
    ASSERT_FALSE(own.empty());
    std::ostringstream plain;
    print_connected_versions(plain, *c.sh.state().db(), false, {});
    EXPECT_EQ(plain.str(), "trel: " + own + ", treld: " + own + "\n");
    std::ostringstream verbose;
    print_connected_versions(verbose, *c.sh.state().db(), true,
                             [](std::ostream& out, const trel::trel_version& v) { out << "[" << v.version << "]"; });
    EXPECT_EQ(verbose.str(), "trel:[" + own + "]\ntreld:[" + own + "]\n");
}

} // namespace server_state_test
