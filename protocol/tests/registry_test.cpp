// Every class of the wire protocol is known by its class id and by its
// native type after start-up, with its one base and its own members in the
// order in which they travel; a new instance is empty.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "protocol/Cmd.h"
#include "protocol/admin/CmdCreateDatabase.h"
#include "protocol/CmdSessionBase.h"
#include "protocol/ResponseSessionBase.h"
#include "protocol/protocol_classes.h"
#include "trel/rfx.h"

namespace prototest {
namespace {

using trel::cls_class_base;

// One row of the expected protocol. Both table-driven tests compare it with the live descriptors,
// so a class added to the protocol needs a row here, and a member that is added, renamed or moved
// must be changed in its row too.
struct shape {
    const char* id;
    const char* base; // "" for none
    std::vector<std::string> members;
};

// The wire: class id, reflected base, own members in the order in which
// they travel.
const shape wire_shapes[] = {
    {"trel::Cmd", "", {}},
    {"trel::CmdSessionBase", "trel::Cmd", {"_session"}},
    {"trel::CmdCreateSession", "trel::Cmd", {}},
    {"trel::CmdLogin", "trel::CmdSessionBase", {"_userid", "password"}},
    {"trel::CmdConnect", "trel::CmdSessionBase", {"_object_modelid"}},
    {"trel::CmdNewClient", "trel::CmdSessionBase", {}},
    {"trel::CmdUseExistingClient", "trel::CmdSessionBase", {"client"}},
    {"trel::CmdPeerDetails", "trel::CmdSessionBase", {"_peer_details"}},
    {"trel::CmdInterruptCommand", "trel::CmdSessionBase", {}},
    {"trel::CmdStopServer", "trel::CmdSessionBase", {}},
    {"trel::CmdChangeUserPwd", "trel::CmdSessionBase", {"_current_password", "_new_password"}},
    {"trel::CmdCreateUser", "trel::CmdSessionBase", {"_userid", "_password", "_groups", "_description"}},
    {"trel::CmdCreateGroup", "trel::CmdSessionBase", {"_groupid", "_description"}},
    {"trel::CmdUserGroups", "trel::CmdSessionBase", {"_userid", "_addgroups", "_removegroups"}},
    {"trel::CmdCreateDatabase", "trel::CmdSessionBase", {"_objectmodelid", "_groups", "_description", "_filepath"}},
    {"trel::CmdDropDatabase", "trel::CmdSessionBase", {"_objectmodelid"}},
    {"trel::CmdServerInfo", "trel::CmdSessionBase", {}},
    {"trel::CmdDatabaseInfo", "trel::CmdSessionBase", {}},
    {"trel::CmdListSessions", "trel::CmdSessionBase", {}},
    {"trel::CmdKillSessions", "trel::CmdSessionBase", {}},
    {"trel::CmdDropUser", "trel::CmdSessionBase", {}},
    {"trel::CmdRenameUser", "trel::CmdSessionBase", {}},
    {"trel::CmdDropGroup", "trel::CmdSessionBase", {}},
    {"trel::CmdRenameGroup", "trel::CmdSessionBase", {}},
    {"trel::CmdRenameDatabase", "trel::CmdSessionBase", {}},
    {"trel::CmdGetProperty", "trel::CmdSessionBase", {"_key"}},
    {"trel::CmdGetDatabaseProperty", "trel::CmdGetProperty", {}},
    {"trel::CmdGetServerProperty", "trel::CmdGetProperty", {}},
    {"trel::CmdSetProperty", "trel::CmdSessionBase", {"_key", "_value"}},
    {"trel::CmdSetDatabaseProperty", "trel::CmdSetProperty", {}},
    {"trel::CmdSetServerProperty", "trel::CmdSetProperty", {}},
    {"trel::CmdRequestObjectBase", "trel::CmdSessionBase", {"_options"}},
    {"trel::CmdRequestObject", "trel::CmdRequestObjectBase", {"obj_ids"}},
    {"trel::CmdRequestNamedObject", "trel::CmdRequestObjectBase", {"objectname"}},
    {"trel::ReturnType", "", {"_type"}},
    {"trel::CmdSelectBase", "trel::CmdRequestObjectBase", {"_return_type"}},
    {"trel::CmdSelectObjects", "trel::CmdSelectBase", {"_expression"}},
    {"trel::CmdFetchObjects", "trel::CmdSelectBase", {}},
    {"trel::CmdUpdateObjects", "trel::CmdSessionBase", {"_obj_ids", "_serializers"}},
    {"trel::CmdDeleteBase", "trel::CmdRequestObjectBase", {}},
    {"trel::CmdDeleteObjects", "trel::CmdDeleteBase", {"_expression"}},
    {"trel::CmdObjectStatus", "trel::CmdSessionBase", {"_client_status"}},
    {"trel::CmdObjectStatus::ClientInfo", "", {"id", "client_version", "download_version"}},
    {"trel::CmdDefineClass", "trel::CmdSessionBase", {"_srl_id", "_cls_id", "_cls_desc"}},
    {"trel::CmdGetClassDesc", "trel::CmdSessionBase", {}},
    {"trel::CmdRequestSerializers", "trel::CmdSessionBase", {"_srl_ids"}},
    {"trel::CmdObjectNameMapping", "trel::CmdSessionBase", {"objects"}},
    {"trel::CmdListObjectNames", "trel::CmdSessionBase", {}},
    {"trel::CmdLockObjects", "trel::CmdSessionBase", {}},
    {"trel::CmdUnlockObjects", "trel::CmdSessionBase", {}},
    {"trel::CmdTxBegin", "trel::CmdSessionBase", {}},
    {"trel::CmdTxCommit", "trel::CmdSessionBase", {}},
    {"trel::CmdTxRevert", "trel::CmdSessionBase", {}},
    {"trel::CmdTxRollback", "trel::CmdSessionBase", {}},
    {"trel::CmdCreateFieldIndex", "trel::CmdSessionBase", {"_cls_id", "_field_name", "_options"}},
    {"trel::CmdDeleteFieldIndex", "trel::CmdSessionBase", {"_pattern", "_cls_id", "_field_name"}},
    {"trel::CmdModifyFieldIndex", "trel::CmdSessionBase", {"_pattern", "_cls_id", "_field_name", "_options"}},
    {"trel::CmdRebuildFieldIndex", "trel::CmdSessionBase", {"_pattern", "_cls_id", "_field_name"}},
    {"trel::CmdRebuildAllIndices", "trel::CmdSessionBase", {}},
    {"trel::CmdListIndices", "trel::CmdSessionBase", {"_filter"}},
    {"trel::CmdQueueOpen", "trel::CmdSessionBase", {"_queue_id"}},
    {"trel::CmdQueueClose", "trel::CmdSessionBase", {"_queue"}},
    {"trel::CmdQueuePushObject", "trel::CmdUpdateObjects", {"_queue", "_objects_to_queue"}},
    {"trel::CmdQueuePopObject", "trel::CmdRequestObjectBase", {"_queue"}},
    {"trel::CmdQueuePeekObject", "trel::CmdRequestObjectBase", {"_queue"}},
    {"trel::Response", "", {}},
    {"trel::ResponseSessionBase", "trel::Response", {"_session"}},
    {"trel::ResponseSuccess", "trel::ResponseSessionBase", {}},
    {"trel::ResponseFailed", "trel::ResponseSessionBase", {}},
    {"trel::ResponseFailedException", "trel::ResponseFailed", {"_exception"}},
    {"trel::ResponseConnect", "trel::ResponseSuccess", {}},
    {"trel::ResponseNewClient", "trel::ResponseSuccess", {"_client"}},
    {"trel::ResponsePeerDetails", "trel::ResponseSuccess", {"_peer_details"}},
    {"trel::ResponseInterrupted", "trel::ResponseSuccess", {}},
    {"trel::ResponseSessions", "trel::ResponseSuccess", {}},
    {"trel::ResponseProperty", "trel::ResponseSuccess", {"_key", "_value"}},
    {"trel::ResponseObjectBase", "trel::ResponseSuccess", {"_obj_ids", "_serializers"}},
    {"trel::ResponseObject", "trel::ResponseObjectBase", {"_objectid"}},
    {"trel::ResponseCount", "trel::ResponseSuccess", {"_count"}},
    {"trel::ResponseSelect", "trel::ResponseObjectBase", {"_selected_objects", "_query_size", "_unfetched"}},
    {"trel::ResponseSelectId", "trel::ResponseSuccess", {"_selected_objects", "_query_size", "_unfetched"}},
    {"trel::ResponseSelectMeta", "trel::ResponseSuccess", {"_selected_objects", "_query_size", "_unfetched"}},
    {"trel::ResponseObjectStatus", "trel::ResponseSuccess", {"_server_status"}},
    {"trel::ResponseObjectStatus::ServerInfo", "", {"id", "server_version", "download_version"}},
    {"trel::ResponseObjectNames", "trel::ResponseSuccess", {"objects"}},
    {"trel::ResponseClassDesc", "trel::ResponseSuccess", {"_class_descriptions"}},
    {"trel::ResponseSerializer", "trel::ResponseSuccess", {"_serializers"}},
    {"trel::ResponseQueue", "trel::ResponseSuccess", {"_status"}},
    {"trel::ResponseQueueOpen", "trel::ResponseQueue", {"_queue"}},
    {"trel::ResponseIndices", "trel::ResponseSuccess", {""}},
};

// A class's own members ordered by their position in an object of it: the
// order in which they travel.
std::vector<std::string> members_by_position(const cls_class_base& c)
{
    // A member descriptor gives an address inside a particular object, not an offset, so a real
    // instance has to exist while the positions are measured.
    void* object = c.create();
    // Position comes first in the pair, so the default pair comparison sorts by offset and looks
    // at the name only when two offsets are equal.
    std::vector<std::pair<std::ptrdiff_t, std::string>> found;
    for (const trel::mbr_base* m : c.get_members())
        found.emplace_back(static_cast<const char*>(m->get_const_ptr(object)) - static_cast<const char*>(object),
                           m->name().text());
    // The offsets and names are copies by now, so nothing below refers to the object. It goes back
    // through the descriptor that created it, because a void pointer carries no type to delete by.
    c.destroy(object);
    // For CmdCreateDatabase the descriptor lists _filepath before _description, but the object
    // holds _description first; after this sort the names come out in the object's order, as its
    // wire_shapes row has them.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found)
        names.push_back(f.second);
    return names;
}

// Keeps the order in which get_members() yields the descriptors, with no sorting. Comparing this
// with members_by_position shows where the registration order departs from the layout.
std::vector<std::string> members_as_registered(const cls_class_base& c)
{
    std::vector<std::string> names;
    for (const trel::mbr_base* m : c.get_members())
        names.push_back(m->name().text());
    return names;
}

// Checks each row of the table against the registry, then compares the set of ids in the table
// with the set in protocol_classes(), so a class known to just one of the two fails the test.
TEST(protocol_registry, every_class_resolves_by_id_and_type_with_its_base_and_members_in_wire_order)
{
    std::set<std::string> listed;
    for (const cls_class_base* c : trel::protocol_classes())
        listed.insert(c->clsid().text());
    std::set<std::string> expected;
    for (const shape& s : wire_shapes) {
        SCOPED_TRACE(s.id);
        expected.insert(s.id);
        // The pointer form of dynamic_cast yields null when the descriptor found is not one of a
        // class, which the next check reports with the id of the row.
        const auto* c = dynamic_cast<const cls_class_base*>(&trel::cls_reg::get_cls(trel::cls_id(s.id)));
        // A fatal check, since every line below dereferences c.
        ASSERT_NE(c, nullptr);
        // The lookup by id gave c; this goes the other way, from the native type back to a
        // descriptor, and compares addresses. Two descriptors for one native type would make the
        // results differ.
        EXPECT_EQ(&trel::cls_reg::get_cls(*c->type()), c) << "the native type names another descriptor";
        std::vector<std::string> bases;
        for (const trel::cls_base* b : c->get_bases())
            bases.push_back(b->clsid().text());
        // The test on *s.base reads the first character, which is the terminator for a class
        // without a base. Such a row expects an empty list, not a list holding one empty name; any
        // other row expects exactly one base.
        EXPECT_EQ(bases, *s.base ? std::vector<std::string>{s.base} : std::vector<std::string>{});
        EXPECT_EQ(members_by_position(*c), s.members);
    }
    // Comparing whole sets catches both directions: a listed class without a row and a row whose
    // class is not listed.
    EXPECT_EQ(listed, expected) << "the class list and the wire differ";
}

// Covers the order of registration, which the previous test leaves open because it sorts by
// position. An order that differs from the layout must be named here as an exception.
TEST(protocol_registry, members_are_registered_in_wire_order_except_where_text_formats_differ)
{
    for (const shape& s : wire_shapes) {
        SCOPED_TRACE(s.id);
        // The reference form throws std::bad_cast if the descriptor is not one of a class, so no
        // null check is needed.
        const auto& c = dynamic_cast<const cls_class_base&>(trel::cls_reg::get_cls(trel::cls_id(s.id)));
        // The one class whose two orders differ: its row in the table has _description before
        // _filepath, while its descriptor registers _filepath first.
        if (std::string(s.id) == "trel::CmdCreateDatabase") {
            EXPECT_EQ(members_as_registered(c),
                      (std::vector<std::string>{"_objectmodelid", "_groups", "_filepath", "_description"}));
        } else {
            EXPECT_EQ(members_as_registered(c), s.members);
        }
    }
}

// Creates every listed class through its descriptor, as a reader does before filling it, and
// checks whatever bases it has. A default that names a session or holds a response would show up
// here.
TEST(protocol_registry, a_new_message_is_empty_and_names_no_session)
{
    for (const cls_class_base* c : trel::protocol_classes()) {
        SCOPED_TRACE(c->clsid().text());
        void* object = c->create();
        ASSERT_NE(object, nullptr);
        // Yields the address of the CmdSessionBase part, or null for a class that does not derive
        // from it. The object is known only as a void pointer, so the descriptor must do the
        // conversion before the static_cast is valid.
        const void* as_request = c->cast_up_base(trel::CmdSessionBase::kmv_class, object);
        if (as_request) {
            EXPECT_EQ(static_cast<const trel::CmdSessionBase*>(as_request)->session().object_id(),
                      trel::obj_id::null());
        }
        const void* as_reply = c->cast_up_base(trel::ResponseSessionBase::kmv_class, object);
        if (as_reply) {
            EXPECT_EQ(static_cast<const trel::ResponseSessionBase*>(as_reply)->session().object_id(),
                      trel::obj_id::null());
        }
        // A separate test from the one for session requests, because Cmd and CmdCreateSession
        // derive from Cmd without having a session.
        if (const void* as_cmd = c->cast_up_base(trel::Cmd::kmv_class, object)) {
            EXPECT_EQ(static_cast<const trel::Cmd*>(as_cmd)->response(), nullptr);
        }
        c->destroy(object);
    }
}

// The session arrives as a bare id and is later bound to an object in memory. The id must survive
// both binding and unbinding, and neither step may mark the reference as needing an update.
TEST(protocol_registry, binding_a_request_to_the_live_session_keeps_the_id_it_was_read_with)
{
    // Declared before the request, so it is destroyed after it and the bound pointer stays valid
    // for as long as the request lives.
    trel::DBSession live;
    trel::CmdSessionBase request(trel::ref<trel::DBSession>(trel::obj_id(0x5E55)));
    request.session(trel::ref<trel::DBSession>(&live));
    // The bound object was never given the id 0x5E55, so the value seen here can come only from
    // the reference the request was built with.
    EXPECT_EQ(request.session().object_id(), trel::obj_id(0x5E55));
    EXPECT_EQ(request.session().ptr_n(), &live);
    EXPECT_FALSE(request.session().state().needsupdate());

    // Binding an empty reference drops the pointer alone: the id remains 0x5E55 and ptr_n()
    // becomes null.
    request.session(trel::ref<trel::DBSession>());
    EXPECT_EQ(request.session().object_id(), trel::obj_id(0x5E55));
    EXPECT_EQ(request.session().ptr_n(), nullptr);
    EXPECT_FALSE(request.session().state().needsupdate());
}

} // namespace
} // namespace prototest
