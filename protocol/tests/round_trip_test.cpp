// One filled instance of every message class goes through the binary
// serializer as a peer sends it and comes back as the other end reads it:
// written again, it gives the same bytes, so every member travelled. The
// embedded values travel inside their messages.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/Queue.h"
#include "catalogue/db_property.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/types/DBClient.h"
#include "error/server_exceptions.h"
#include "protocol/admin/CmdChangeUserPwd.h"
#include "protocol/session/CmdConnect.h"
#include "protocol/admin/CmdCreateDatabase.h"
#include "protocol/indices/CmdCreateFieldIndex.h"
#include "protocol/admin/CmdCreateGroup.h"
#include "protocol/session/CmdCreateSession.h"
#include "protocol/admin/CmdCreateUser.h"
#include "protocol/admin/CmdDatabaseInfo.h"
#include "protocol/classes/CmdDefineClass.h"
#include "protocol/objects/CmdDeleteBase.h"
#include "protocol/indices/CmdDeleteFieldIndex.h"
#include "protocol/objects/CmdDeleteObjects.h"
#include "protocol/admin/CmdDropDatabase.h"
#include "protocol/admin/CmdDropGroup.h"
#include "protocol/admin/CmdDropUser.h"
#include "protocol/objects/CmdFetchObjects.h"
#include "protocol/classes/CmdGetClassDesc.h"
#include "protocol/admin/CmdGetDatabaseProperty.h"
#include "protocol/admin/CmdGetServerProperty.h"
#include "protocol/session/CmdInterruptCommand.h"
#include "protocol/session/CmdKillSessions.h"
#include "protocol/indices/CmdListIndices.h"
#include "protocol/session/CmdListSessions.h"
#include "protocol/objects/CmdLockObjects.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/indices/CmdModifyFieldIndex.h"
#include "protocol/session/CmdNewClient.h"
#include "protocol/objects/CmdListObjectNames.h"
#include "protocol/objects/CmdObjectNameMapping.h"
#include "protocol/objects/CmdObjectStatus.h"
#include "protocol/session/CmdPeerDetails.h"
#include "protocol/queues/CmdQueueClose.h"
#include "protocol/queues/CmdQueueOpen.h"
#include "protocol/queues/CmdQueuePeekObject.h"
#include "protocol/queues/CmdQueuePopObject.h"
#include "protocol/queues/CmdQueuePushObject.h"
#include "protocol/indices/CmdRebuildAllIndices.h"
#include "protocol/indices/CmdRebuildFieldIndex.h"
#include "protocol/admin/CmdRenameDatabase.h"
#include "protocol/admin/CmdRenameGroup.h"
#include "protocol/admin/CmdRenameUser.h"
#include "protocol/objects/CmdRequestNamedObject.h"
#include "protocol/objects/CmdRequestObject.h"
#include "protocol/classes/CmdRequestSerializers.h"
#include "protocol/queries/CmdSelectObjects.h"
#include "protocol/admin/CmdServerInfo.h"
#include "protocol/admin/CmdSetDatabaseProperty.h"
#include "protocol/admin/CmdSetServerProperty.h"
#include "protocol/session/CmdStopServer.h"
#include "protocol/objects/CmdTxBegin.h"
#include "protocol/objects/CmdTxCommit.h"
#include "protocol/objects/CmdTxRevert.h"
#include "protocol/objects/CmdTxRollback.h"
#include "protocol/objects/CmdUnlockObjects.h"
#include "protocol/session/CmdUseExistingClient.h"
#include "protocol/admin/CmdUserGroups.h"
#include "protocol/classes/ResponseClassDesc.h"
#include "protocol/session/ResponseConnect.h"
#include "protocol/queries/ResponseCount.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/indices/ResponseIndices.h"
#include "server/types/index_desc.h"
#include "protocol/ResponseInterrupted.h"
#include "protocol/session/ResponseNewClient.h"
#include "protocol/objects/ResponseObject.h"
#include "protocol/objects/ResponseObjectNames.h"
#include "protocol/objects/ResponseObjectStatus.h"
#include "protocol/session/ResponsePeerDetails.h"
#include "protocol/admin/ResponseProperty.h"
#include "protocol/queues/ResponseQueueOpen.h"
#include "protocol/queries/ResponseSelect.h"
#include "protocol/queries/ResponseSelectId.h"
#include "protocol/queries/ResponseSelectMeta.h"
#include "protocol/classes/ResponseSerializer.h"
#include "protocol/session/ResponseSessions.h"
#include "protocol/protocol_classes.h"
#include "query/Count.h"
#include "query/SelectAll.h"
#include "rfx/types/type_desc_class.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/xml/srl_xml.h"
#include "wire_model.h"

namespace prototest {
namespace {

using namespace trel;

// Shared by all the messages below. It holds an id and no object, and the id differs from those of
// the clients, queues and objects in the samples, so a mixed-up reference changes the bytes.
const ref<DBSession> session{obj_id(0x5E55)};

// Looks up the registry's own serializer for PeerDetails, so the samples that carry a serializer
// use one that exists in this program. The registry hands out the pointer; callers here pass it on
// without deleting it.
srl_bin_node_class* some_serializer() { return srl_bin_reg::instance().get_srl(PeerDetails::kmv_class); }

// A catalogue with a single record: the class PeerDetails, one serializer id, and the type
// descriptions for that class. The id and the descriptions come from the same class, so the record
// is consistent in itself.
std::vector<ClassDescVersions> some_catalogue()
{
    ClassDescVersions record(cls_id("trel::PeerDetails"));
    record.insert(some_serializer()->id(), type_desc_class::create_type_desc_set_for_class(PeerDetails::kmv_class));
    return {record};
}

// One named option is enough to make the set differ from that of an empty message.
option_set some_options()
{
    option_set set;
    set.add(option("cache_size", 500));
    return set;
}

// A listing of one type index with one field index.
indices* some_listing()
{
    // Each call builds a new listing with plain new, and the caller receives it without a smart
    // pointer. Parts are handed upwards, field to type and type to listing, so a caller has just
    // the outermost pointer to look after.
    auto* listing = new indices();
    auto* type = new type_index();
    // The type index is in a good state with no figures, while the field index below is rebuilding
    // with 200 and 50, so both forms of index_status go through the serializer.
    type->describe(cls_id("app::Order"), "orders.tix", index_type::btree, index_status(index_status::good));
    auto* field = new field_index();
    field->describe(cls_id("trel::sint32"), field_name("app::Order::total"), "total.fix", index_type::btree,
                    index_status(index_status::rebuilding, 200, 50));
    // The listing test below expects the field index to name this type index as its owner().
    type->add_field_index(field);
    listing->add(type);
    return listing;
}

object_meta_data some_meta()
{
    // Values that share a type are kept apart where they can be: versions 3 and 2, ids 0x77 and
    // 0x78. If the reader exchanged the two versions, writing the record again would give other
    // bytes.
    return object_meta_data(obj_id(0x77), cls_id("app::Order"), obj_version(3), obj_version(2), time_point{},
                            time_point{}, time_point{}, time_point{}, 41, false, {obj_id(0x78)});
}

// A filled message of every class the wire knows, the bases included.
struct filled {
    // Has to be the registered class id, since the round trip looks up the descriptor by this text
    // and then treats the object made as an instance of that class.
    const char* name;
    // Returns a new object that the caller must destroy through the matching descriptor. The
    // pointer is of the full class, converted straight to void, because the descriptor takes it
    // back as that class.
    std::function<void*()> make;
};

// For messages whose constructor arguments can be copied. They are captured once and passed again
// at each call, so repeated calls give independent messages. Arguments that are moved, or
// allocated anew for each message, need a lambda of their own in the list.
template <class T, class... A>
filled fill(const char* name, A... args)
{
    return {name, [=] { return static_cast<void*>(new T(args...)); }};
}

// The samples for the round trip. A new message class needs an entry here, or the coverage check
// at the end of that test reports it; values should differ from those of a default instance, or
// the check for empty messages fails.
const std::vector<filled>& filled_messages()
{
    // Built at the first call and kept until the program ends, so the reference returned stays
    // valid. Only the factories are stored; the messages themselves are made when make is called.
    static const std::vector<filled> all{
        {"trel::Cmd", [] { return static_cast<void*>(new Cmd()); }},
        fill<CmdSessionBase>("trel::CmdSessionBase", session),
        {"trel::CmdCreateSession", [] { return static_cast<void*>(new CmdCreateSession()); }},
        fill<CmdLogin>("trel::CmdLogin", session, user_id("ann"), password("secret")),
        fill<CmdConnect>("trel::CmdConnect", session, database_name("shop")),
        fill<CmdNewClient>("trel::CmdNewClient", session),
        fill<CmdUseExistingClient>("trel::CmdUseExistingClient", session, ref<DBClient>(obj_id(0xC1))),
        fill<CmdPeerDetails>("trel::CmdPeerDetails", session),
        fill<CmdInterruptCommand>("trel::CmdInterruptCommand", session),
        fill<CmdStopServer>("trel::CmdStopServer", session),
        fill<CmdChangeUserPwd>("trel::CmdChangeUserPwd", session, SessionPwd(session, password("old")),
                               password("new")),
        fill<CmdCreateUser>("trel::CmdCreateUser", session, user_id("bob"), password("pw"),
                            std::vector<group_id>{group_id("staff"), group_id("ops")}, std::string("Bob")),
        fill<CmdCreateGroup>("trel::CmdCreateGroup", session, group_id("staff"), std::string("all staff")),
        fill<CmdUserGroups>("trel::CmdUserGroups", session, user_id("bob"), std::vector<group_id>{group_id("a")},
                            std::vector<group_id>{group_id("b"), group_id("c")}),
        fill<CmdCreateDatabase>("trel::CmdCreateDatabase", session, database_name("shop"),
                                std::vector<group_id>{group_id("staff")}, std::string("the shop"),
                                std::string("/srv/shop")),
        fill<CmdDropDatabase>("trel::CmdDropDatabase", session, database_name("shop")),
        fill<CmdServerInfo>("trel::CmdServerInfo", session),
        fill<CmdDatabaseInfo>("trel::CmdDatabaseInfo", session),
        fill<CmdListSessions>("trel::CmdListSessions", session),
        fill<CmdKillSessions>("trel::CmdKillSessions", session),
        fill<CmdDropUser>("trel::CmdDropUser", session),
        fill<CmdRenameUser>("trel::CmdRenameUser", session),
        fill<CmdDropGroup>("trel::CmdDropGroup", session),
        fill<CmdRenameGroup>("trel::CmdRenameGroup", session),
        fill<CmdRenameDatabase>("trel::CmdRenameDatabase", session),
        fill<CmdGetProperty>("trel::CmdGetProperty", session, db_property_key(7)),
        fill<CmdGetDatabaseProperty>("trel::CmdGetDatabaseProperty", session, db_property_key(1)),
        fill<CmdGetServerProperty>("trel::CmdGetServerProperty", session, db_property_key(2)),
        {"trel::CmdSetProperty",
         [] {
             // A unique_ptr cannot be captured and handed over repeatedly as fill() does with its
             // arguments, so the value is created inside the lambda at each call.
             return static_cast<void*>(
                 new CmdSetProperty(session, db_property_key(9), std::make_unique<db_property_value<bool>>(true)));
         }},
        {"trel::CmdSetDatabaseProperty",
         [] {
             return static_cast<void*>(new CmdSetDatabaseProperty(session, db_property_key(4),
                                                                  std::make_unique<db_property_value<bool>>(true)));
         }},
        {"trel::CmdSetServerProperty",
         [] {
             // Filled from the program's current log switches. The test compares the message with
             // its own copy after the trip, so it does not depend on which switches are set.
             auto logs = std::make_unique<server_logs>(server_logs::read_log_switches());
             return static_cast<void*>(new CmdSetServerProperty(session, db_property_key(3), std::move(logs)));
         }},
        fill<CmdRequestObjectBase>("trel::CmdRequestObjectBase", session, fetch_options(0x40000010)),
        fill<CmdRequestObject>("trel::CmdRequestObject", session, obj_id(0x1234), fetch_options(5)),
        fill<CmdRequestNamedObject>("trel::CmdRequestNamedObject", session, object_name("ServerDefinition")),
        fill<CmdSelectBase>("trel::CmdSelectBase", session, ReturnType::Meta(), fetch_options(20)),
        {"trel::CmdSelectObjects",
         [] {
             // The query is allocated inside the lambda, so every message gets one of its own.
             // Capturing a single pointer in fill() would make all messages from this entry share
             // the same query.
             return static_cast<void*>(new CmdSelectObjects(session, ReturnType::ExtNode(),
                                                            new SelectAll(cls_id("app::Order"), 10, 2),
                                                            fetch_options(0xFFFFFF)));
         }},
        fill<CmdFetchObjects>("trel::CmdFetchObjects", session, ReturnType::ObjectId(), fetch_options(3)),
        {"trel::CmdUpdateObjects",
         [] {
             // The statics outlive the lambda, so anything the message may refer to after
             // construction is still there when it is written. The instance list also needs a name
             // because a braced temporary cannot bind to a non-const reference.
             static wire_model model;
             static const PeerDetails server;
             static std::vector<internalized_instance> none;
             return static_cast<void*>(new CmdUpdateObjects(model, server, session, none));
         }},
        fill<CmdDeleteBase>("trel::CmdDeleteBase", session),
        {"trel::CmdDeleteObjects",
         [] {
             return static_cast<void*>(new CmdDeleteObjects(session, new SelectAll(cls_id("app::Line"), 0, 0)));
         }},
        fill<CmdObjectStatus>("trel::CmdObjectStatus", session,
                              std::vector<CmdObjectStatus::ClientInfo>{{obj_id(0x10), 4, 3}, {obj_id(0x11), 1, 1}}),
        {"trel::CmdDefineClass",
         [] {
             // The serializer and the class descriptor both concern PeerDetails, so the definition
             // describes one real class.
             return static_cast<void*>(new CmdDefineClass(session, some_serializer(), PeerDetails::kmv_class));
         }},
        fill<CmdGetClassDesc>("trel::CmdGetClassDesc", session),
        {"trel::CmdRequestSerializers",
         [] {
             // Two ids, one taken from the registry and one default-constructed, so the list is
             // tested with more than one element and with an id that names no particular
             // serializer. The vector is local and can be moved into the message.
             std::vector<srl_id> ids{some_serializer()->id(), srl_id()};
             return static_cast<void*>(new CmdRequestSerializers(session, std::move(ids)));
         }},
        {"trel::CmdObjectNameMapping",
         [] {
             // Two entries with different names and ids, so a pairing of the wrong name and id
             // would change the bytes.
             std::map<object_name, obj_id> names{{object_name("a"), obj_id(1)}, {object_name("b"), obj_id(2)}};
             return static_cast<void*>(new CmdObjectNameMapping(session, names));
         }},
        fill<CmdListObjectNames>("trel::CmdListObjectNames", session),
        fill<CmdLockObjects>("trel::CmdLockObjects", session),
        fill<CmdUnlockObjects>("trel::CmdUnlockObjects", session),
        fill<CmdTxBegin>("trel::CmdTxBegin", session),
        fill<CmdTxCommit>("trel::CmdTxCommit", session),
        fill<CmdTxRevert>("trel::CmdTxRevert", session),
        fill<CmdTxRollback>("trel::CmdTxRollback", session),
        fill<CmdCreateFieldIndex>("trel::CmdCreateFieldIndex", session, cls_id("app::Order"),
                                  field_name("app::Order::total"), some_options()),
        fill<CmdDeleteFieldIndex>("trel::CmdDeleteFieldIndex", session, std::string("app::.*")),
        fill<CmdModifyFieldIndex>("trel::CmdModifyFieldIndex", session, cls_id("app::Order"),
                                  field_name("app::Order::total"), some_options()),
        fill<CmdRebuildFieldIndex>("trel::CmdRebuildFieldIndex", session, cls_id("app::Order"),
                                   field_name("app::Order::id")),
        fill<CmdRebuildAllIndices>("trel::CmdRebuildAllIndices", session),
        fill<CmdListIndices>("trel::CmdListIndices", session, std::string("app::.*")),
        fill<CmdQueueOpen>("trel::CmdQueueOpen", session, queue_id("jobs")),
        fill<CmdQueueClose>("trel::CmdQueueClose", session, ref<Queue>(obj_id(0x900))),
        {"trel::CmdQueuePushObject",
         [] {
             // Static for the same reason as in CmdUpdateObjects, from which this class derives.
             // The instance list is empty here, and the two queued ids 5 and 6 fill the member
             // that the class adds.
             static wire_model model;
             static const PeerDetails server;
             return static_cast<void*>(new CmdQueuePushObject(session, model, server, {}, ref<Queue>(obj_id(0x901)),
                                                              std::vector<obj_id>{obj_id(5), obj_id(6)}));
         }},
        fill<CmdQueuePopObject>("trel::CmdQueuePopObject", session, ref<Queue>(obj_id(0x902))),
        fill<CmdQueuePeekObject>("trel::CmdQueuePeekObject", session, ref<Queue>(obj_id(0x903))),
        fill<ResponseSessionBase>("trel::ResponseSessionBase", session),
        fill<ResponseSuccess>("trel::ResponseSuccess", session),
        fill<ResponseFailed>("trel::ResponseFailed", session),
        {"trel::ResponseFailedException",
         [] {
             // The exception is allocated for each message, which lets the reply hold a pointer to
             // an object that no other message shares.
             return static_cast<void*>(
                 new ResponseFailedException(session, new exception_invalid_regex("a(", "unbalanced")));
         }},
        fill<ResponseConnect>("trel::ResponseConnect", session),
        fill<ResponseNewClient>("trel::ResponseNewClient", session, ref<DBClient>(obj_id(0xC2))),
        {"trel::ResponsePeerDetails",
         [] { return static_cast<void*>(new ResponsePeerDetails(session, srl_bin_reg::instance())); }},
        fill<ResponseInterrupted>("trel::ResponseInterrupted", session),
        fill<ResponseSessions>("trel::ResponseSessions", session),
        {"trel::ResponseProperty",
         [] {
             // One counter is set to 12 before the move, since freshly created statistics could
             // not be told from ones whose count was lost on the way. After std::move the local
             // pointer is empty and the message holds the value.
             auto stats = std::make_unique<db_stats>();
             stats->total_object_count = 12;
             return static_cast<void*>(new ResponseProperty(session, db_property_key(1), std::move(stats)));
         }},
        {"trel::ResponseObjectBase",
         [] { return static_cast<void*>(new ResponseObjectBase(session, {obj_id(3), obj_id(4)})); }},
        {"trel::ResponseObject",
         [] { return static_cast<void*>(new ResponseObject(session, {obj_id(3), obj_id(4)}, obj_id(4))); }},
        fill<ResponseCount>("trel::ResponseCount", session, 25000ul),
        {"trel::ResponseSelect",
         [] {
             // Built in two steps because the selection is set by its own call. The reply is
             // created with ids 3 and 8 but selects only 8, so the objects sent along and the
             // objects selected are different lists and cannot be exchanged unnoticed.
             auto* r = new ResponseSelect(session, {obj_id(3), obj_id(8)}, 25000, 15000);
             r->selected_objects({obj_id(8)});
             return static_cast<void*>(r);
         }},
        {"trel::ResponseSelectId",
         [] { return static_cast<void*>(new ResponseSelectId(session, {obj_id(9), obj_id(2)}, 2, 0)); }},
        {"trel::ResponseSelectMeta",
         [] { return static_cast<void*>(new ResponseSelectMeta(session, {some_meta()}, 1, 0)); }},
        fill<ResponseObjectStatus>("trel::ResponseObjectStatus", session,
                                   std::vector<ResponseObjectStatus::ServerInfo>{{obj_id(0x10), 5, 0}}),
        {"trel::ResponseObjectNames",
         [] {
             // The map orders its entries by name, so the message is built from the same sequence
             // whatever the order in this initialiser.
             std::map<object_name, obj_id> names{{object_name(""), obj_id(7)}, {object_name("b"), obj_id(2)}};
             return static_cast<void*>(new ResponseObjectNames(session, names));
         }},
        {"trel::ResponseClassDesc",
         [] { return static_cast<void*>(new ResponseClassDesc(session, some_catalogue())); }},
        {"trel::ResponseSerializer",
         [] { return static_cast<void*>(new ResponseSerializer(session, {some_serializer(), some_serializer()})); }},
        {"trel::ResponseIndices",
         [] { return static_cast<void*>(new ResponseIndices(session, some_listing())); }},
        fill<ResponseQueue>("trel::ResponseQueue", session, Queue::QueueStatus(true, false)),
        fill<ResponseQueueOpen>("trel::ResponseQueueOpen", session, Queue::QueueStatus(false, true),
                                ref<Queue>(obj_id(0x904))),
    };
    return all;
}

// Writes any registered object through its descriptor, with no need for the static type. Each call
// starts with a fresh model and a fresh writer, so no state is carried from one message to the
// next and the results of two calls can be compared byte for byte.
std::string write_as(const cls_base& c, const void* object)
{
    wire_model model;
    srl_bin writer(model);
    std::ostringstream out;
    writer.externalize_graph(out, c, object);
    return out.str();
}

// Read back as the receiving end does: requests through Cmd, replies
// through ResponseSessionBase, anything else through its own class.
void* read_back(const cls_base& c, const std::string& bytes)
{
    // search_up() needs somewhere to record its path to the base. Only its result matters here,
    // and the path is not used again.
    cls_class_base::converter_list path;
    const cls_base* expected = &c;
    // Any class that has Cmd above it is read with Cmd as the expected type, so the reader must
    // find the actual class from the bytes. A class outside that branch keeps its own descriptor
    // as the expected one.
    if (dynamic_cast<const cls_class_base&>(c).search_up(Cmd::kmv_class, path))
        expected = &Cmd::kmv_class;
    wire_model model;
    srl_bin reader(model);
    std::istringstream in(bytes);
    // Starts as null so that the caller can tell a reader that delivered nothing from one that
    // delivered an object.
    void* out = nullptr;
    reader.internalize_graph(in, *expected, &out);
    // The object now belongs to the caller, who must destroy it through a descriptor. The model,
    // the reader and the stream end here, before the object is used.
    return out;
}

// Frees an object that is known only by descriptor and address. It must be initialised in place
// and not copied, since a copy would hold the same pointer and both would destroy it. It also
// cleans up when a fatal check leaves the test early.
struct owned {
    const cls_base& c;
    void* p;
    ~owned() { c.destroy(p); }
};

// For each sample: write it, read the bytes, then write the result and compare. Comparing bytes
// avoids an equality operator for every message class. Because a member left empty in the sample
// would pass unnoticed, the sample is first compared with an empty instance.
TEST(protocol_round_trip, a_filled_message_of_every_class_comes_back_whole)
{
    std::set<std::string> covered;
    for (const filled& f : filled_messages()) {
        SCOPED_TRACE(f.name);
        covered.insert(f.name);
        const cls_base& c = cls_reg::get_cls(cls_id(f.name));
        const owned sent{c, f.make()};
        const std::string bytes = write_as(c, sent.p);
        // A default instance from the descriptor, used only as a measure of what an unfilled
        // message looks like on the wire.
        const owned empty{c, c.create()};
        // get_members() gives the members a class adds itself, so classes such as CmdTxBegin skip
        // this check. Where there are some, equal bytes would mean that the sample tests nothing.
        if (!dynamic_cast<const cls_class_base&>(c).get_members().empty()) {
            EXPECT_NE(bytes, write_as(c, empty.p)) << "the filled message carries nothing of its own";
        }

        const owned back{c, read_back(c, bytes)};
        // Fatal, because the type lookup and the second write both need an object.
        ASSERT_NE(back.p, nullptr);
        // Compares descriptor addresses. A request read through Cmd must still come back as its
        // full class, not as Cmd or some class between the two.
        EXPECT_EQ(&c.get_concrete_type(back.p), &c);
        // A member that was written but not restored would hold its default by now, and the second
        // write would differ.
        EXPECT_EQ(write_as(c, back.p), bytes);
    }
    // Every message class is covered; the values embedded in messages and
    // the root of the replies, which nothing reads on its own, are not.
    const std::set<std::string> embedded{"trel::Response", "trel::ReturnType", "trel::CmdObjectStatus::ClientInfo",
                                         "trel::ResponseObjectStatus::ServerInfo"};
    // Starts from the protocol's own class list, so a newly registered message without a sample
    // fails here although the loop above never met it.
    for (const cls_class_base* c : protocol_classes())
        if (!embedded.contains(c->clsid().text())) {
            // Not fatal, so a single run names every class that has no sample.
            EXPECT_TRUE(covered.contains(c->clsid().text())) << c->clsid().text() << " has no filled instance";
        }
}

// get_indices() hands the listing over to the caller. The first call passes on ownership, a second
// gives null, and the destruction of the reply must leave the listing intact.
TEST(protocol_round_trip, a_listing_taken_from_its_reply_outlives_the_reply_and_is_taken_once)
{
    // Declared outside the inner block, so the listing is still held after the reply has been
    // destroyed at the closing brace.
    std::unique_ptr<indices> taken;
    {
        ResponseIndices reply(session, some_listing());
        taken.reset(reply.get_indices());
        // Null shows that the reply let go of its pointer. If it still held the listing, both it
        // and the unique_ptr would delete the same object.
        EXPECT_EQ(reply.get_indices(), nullptr);
    }
    ASSERT_NE(taken, nullptr);
    // Fatal, because the next line dereferences the first element, which exists only if the count
    // is right.
    ASSERT_EQ(std::distance(taken->begin(), taken->end()), 1);
    // The iterator leads to a pointer, so it takes two dereferences to reach the type index. The
    // reference is good for as long as taken holds the listing.
    const type_index& type = **taken->begin();
    EXPECT_EQ(type.type(), cls_id("app::Order"));
    ASSERT_EQ(std::distance(type.mbr_begin(), type.mbr_end()), 1);
    // The link from field to type is a plain address, so it must still lead to the same type index
    // after the listing has changed hands.
    EXPECT_EQ((*type.mbr_begin())->owner(), &type);
}

// The same request is written in both formats to show that they follow different orders: the
// binary form goes by position in the object, the XML form by order of registration.
TEST(protocol_round_trip, a_new_database_travels_description_before_path_and_is_listed_path_first)
{
    // The two texts are capitals that do not occur in each other, so the position of each in the
    // output can be found by a simple search.
    const CmdCreateDatabase request(session, database_name("shop"), {}, "DESCRIPTION", "PATH");
    const std::string bytes = write_message(request);
    // Makes sure that the description was written before its position is compared, since a failed
    // search returns npos and not a position.
    ASSERT_NE(bytes.find("DESCRIPTION"), std::string::npos);
    EXPECT_LT(bytes.find("DESCRIPTION"), bytes.find("PATH"));

    std::ostringstream xml;
    srl_xml writer;
    writer.externalize_graph(xml, CmdCreateDatabase::kmv_class, &request);
    // Needed before the comparison below: npos is the largest value of its type, so a missing
    // description would count as coming after the path and the test would pass.
    ASSERT_NE(xml.str().find("DESCRIPTION"), std::string::npos);
    EXPECT_LT(xml.str().find("PATH"), xml.str().find("DESCRIPTION"));
}

// The proof is derived from the stored password together with the session, so it matches for this
// session and fails for another. The test checks both that the stored text is absent from the
// bytes and that the proof survives the trip.
TEST(protocol_round_trip, a_login_carries_the_proof_for_its_session_and_never_the_stored_hash)
{
    const password stored("secret");
    const CmdLogin login(session, user_id("ann"), stored);
    const std::string bytes = write_message(login);
    // Searches the whole message and not one member, so the stored text would be found wherever it
    // had been written.
    EXPECT_EQ(bytes.find(stored.text()), std::string::npos);
    const auto back = read_request_bytes(bytes);
    // The cast throws if another class was read. The reference points into the object held by
    // back, which must therefore live until the last check.
    const auto& read = dynamic_cast<const CmdLogin&>(*back);
    EXPECT_EQ(read.user(), user_id("ann"));
    // Rebuilds the proof from the session and the stored password, and compares it with the one
    // that was read.
    EXPECT_TRUE(read.proof() == SessionPwd(session, stored));
    // The same password with the session id 0x5E56 in place of 0x5E55 must give a different proof,
    // so one taken from this login does not match in another session.
    EXPECT_FALSE(read.proof() == SessionPwd(ref<DBSession>(obj_id(0x5E56)), stored));
}

} // namespace
} // namespace prototest
