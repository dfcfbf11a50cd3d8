/*
 * Builds one fixed table of class descriptors and uses it to create the serializers a client needs
 * before it can exchange messages with a server. The first call of wire_classes fills the table
 * group by group, partly from written type lists and partly from the macro list of query literal
 * types. ClientObjectModel::static_init walks the finished table and asks the serializer registry
 * for each entry, so the table's order is also the order of those requests. The table and the
 * once-flag are function-local statics shared by all threads, and the table is not changed after
 * it has been built.
 */
#include "client/wire_classes.h"

#include <mutex>

#include "catalogue/DBGroup.h"
#include "catalogue/DBUser.h"
#include "catalogue/Queue.h"
#include "catalogue/ServerDefinition.h"
#include "catalogue/db_property.h"
#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/option.h"
#include "catalogue/option_value.h"
#include "client/ClientObjectModel.h"
#include "client/types/DBClient.h"
#include "error/TimeStamp.h"
#include "error/exception_odb_base.h"
#include "error/server_exceptions.h"
#include "protocol/Cmd.h"
#include "protocol/session/CmdConnect.h"
#include "protocol/indices/CmdCreateFieldIndex.h"
#include "protocol/admin/CmdCreateGroup.h"
#include "protocol/session/CmdCreateSession.h"
#include "protocol/admin/CmdCreateUser.h"
#include "protocol/admin/CmdDatabaseInfo.h"
#include "protocol/classes/CmdDefineClass.h"
#include "protocol/indices/CmdDeleteFieldIndex.h"
#include "protocol/admin/CmdDropGroup.h"
#include "protocol/admin/CmdDropUser.h"
#include "protocol/objects/CmdFetchObjects.h"
#include "protocol/classes/CmdGetClassDesc.h"
#include "protocol/admin/CmdGetDatabaseProperty.h"
#include "protocol/admin/CmdGetProperty.h"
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
#include "protocol/objects/CmdRequestObjectBase.h"
#include "protocol/classes/CmdRequestSerializers.h"
#include "protocol/queries/CmdSelectBase.h"
#include "protocol/queries/CmdSelectObjects.h"
#include "protocol/admin/CmdServerInfo.h"
#include "protocol/CmdSessionBase.h"
#include "protocol/admin/CmdSetDatabaseProperty.h"
#include "protocol/admin/CmdSetProperty.h"
#include "protocol/admin/CmdSetServerProperty.h"
#include "protocol/objects/CmdTxBegin.h"
#include "protocol/objects/CmdTxCommit.h"
#include "protocol/objects/CmdTxRevert.h"
#include "protocol/objects/CmdTxRollback.h"
#include "protocol/objects/CmdUnlockObjects.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "protocol/session/CmdUseExistingClient.h"
#include "protocol/Response.h"
#include "protocol/classes/ResponseClassDesc.h"
#include "protocol/session/ResponseConnect.h"
#include "protocol/queries/ResponseCount.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/indices/ResponseIndices.h"
#include "protocol/ResponseInterrupted.h"
#include "protocol/session/ResponseNewClient.h"
#include "protocol/objects/ResponseObject.h"
#include "protocol/objects/ResponseObjectBase.h"
#include "protocol/objects/ResponseObjectNames.h"
#include "protocol/objects/ResponseObjectStatus.h"
#include "protocol/session/ResponsePeerDetails.h"
#include "protocol/admin/ResponseProperty.h"
#include "protocol/queues/ResponseQueue.h"
#include "protocol/queues/ResponseQueueOpen.h"
#include "protocol/queries/ResponseSelect.h"
#include "protocol/queries/ResponseSelectId.h"
#include "protocol/queries/ResponseSelectMeta.h"
#include "protocol/classes/ResponseSerializer.h"
#include "protocol/ResponseSessionBase.h"
#include "protocol/session/ResponseSessions.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/ReturnType.h"
#include "query/Constant.h"
#include "query/Count.h"
#include "query/Expression.h"
#include "query/Field.h"
#include "query/FieldComparison.h"
#include "query/Select.h"
#include "query/SelectAll.h"
#include "query/SequenceExpression.h"
#include "query/SequenceType.h"
#include "query/SetComparison.h"
#include "query/literal_types.h"
#include "rfx/types/class_desc_versions.h"
#include "rfx/descriptors/class_member.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_containers.h"
#include "server/types/DBSession.h"
#include "server/types/index_desc.h"
#include "server/types/object_meta_data.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

namespace {

// Expands the type list into one descriptor address per type. A braced list is evaluated left to
// right, so the types are looked up in the order they are written and the result keeps that order:
// descriptors<DBClient, DBGroup>() looks up DBClient, then DBGroup, and returns two pointers. A
// nested class gets no entry through its enclosing class, which is why type_desc_class::base_class
// and ServerDefinition::DatabaseDefinition are spelled out beside theirs.
template <class... T>
std::vector<const cls_base*> descriptors()
{
    // The table keeps bare pointers and owns none of the descriptors, so each reference get_cls
    // returns has to stay valid for as long as the table is used, which is until the process ends.
    return {&cls_reg::get_cls<T>()...};
}

// Copies the pointers out of more, so the temporary vector returned by descriptors may disappear
// at the end of the calling statement. Nothing is compared on the way in: a type named in two
// groups would stand in the table twice.
template <class T>
void append(std::vector<const cls_base*>& to, const T& more)
{
    // Inserting at the end keeps earlier groups ahead of later ones: a table of three entries that
    // receives a group of two holds the old ones at 0 to 2 and the new ones at 3 and 4. The two
    // arguments must be different vectors, because insert does not accept a range taken from the
    // vector it grows.
    to.insert(to.end(), more.begin(), more.end());
}

} // namespace

// Returns the same table on each call, by reference, so callers may keep the reference or pointers
// taken from it. To let another class cross the wire, add it to one of the groups below and
// include its header; static_init then picks it up without further change.
const std::vector<const cls_base*>& wire_classes()
{
    // The language runs this initializer once, on the first call, and makes other threads that
    // arrive meanwhile wait for it. If it throws, the static stays uninitialized and the next call
    // builds the table from the start. The code inside must not call wire_classes itself, since
    // entering the initialization of a static again from within is undefined.
    static const std::vector<const cls_base*> classes = [] {
        // A local vector is filled completely before it becomes the const static, so no caller can
        // see a table with only some of its groups. The order of the append calls below is the
        // order of the groups in the result.
        std::vector<const cls_base*> all;
        // Request bases; session, object and selection requests.
        append(all, descriptors<Cmd, CmdConnect, CmdCreateSession, CmdCreateGroup, CmdCreateUser, CmdLogin,
                                CmdNewClient, CmdSessionBase, CmdObjectStatus, CmdObjectNameMapping, CmdListObjectNames,
                                CmdUpdateObjects,
                                CmdRequestObject, CmdRequestObjectBase, CmdSelectObjects, CmdRequestNamedObject,
                                CmdUseExistingClient, CmdPeerDetails, CmdDefineClass, CmdFetchObjects,
                                CmdSelectBase>());
        // Type descriptions.
        append(all, descriptors<type_desc_class, type_desc_class::base_class, type_desc_sequence, type_desc_map,
                                type_desc_pointer, type_desc_smartref, class_member, ClassDescVersions,
                                type_desc_array>());
        // Server records.
        append(all, descriptors<DBClient, DBGroup, DBSession, DBUser>());
        // Replies.
        append(all, descriptors<Response, ResponseFailed, ResponseFailedException, ResponseNewClient, ResponseObject,
                                ResponseObjectStatus, ResponseSessionBase, ResponseSuccess, ResponseConnect,
                                ResponsePeerDetails, ResponseObjectBase, ResponseSelect, ResponseCount, ResponseQueue,
                                ResponseQueueOpen, ResponseSelectId, ResponseSelectMeta, ResponseClassDesc,
                                ResponseObjectNames>());
        // Index messages.
        append(all, descriptors<CmdListIndices, CmdRebuildAllIndices, CmdCreateFieldIndex, CmdDeleteFieldIndex,
                                CmdRebuildFieldIndex, CmdModifyFieldIndex, ResponseIndices>());
        // Stored-object metadata and queues.
        append(all, descriptors<object_meta_data, ReturnType, CmdQueueClose, CmdQueueOpen, CmdQueuePeekObject,
                                CmdQueuePopObject, CmdQueuePushObject, CmdGetClassDesc, Queue, queue_id>());
        // Query expressions, and the time stamp.
        append(all, descriptors<Expression, SetExpression, ValueExpression, FieldExpression, TypeExpression,
                                SelectAll, CountAll, Count, FieldComparison, Select, Erase, EraseAll, Field,
                                TypeName, Equals, LowerThan, LowerThanEquals, GreaterThan, GreaterThanEquals, Match,
                                In, SetComparison, SetUnion, SetISect, SetDiff, TimeStamp>());
        // Administration, properties, sessions, locks, transactions,
        // interruption, index descriptions, renames, drops and serializers.
        append(all, descriptors<CmdDatabaseInfo, CmdServerInfo, CmdGetDatabaseProperty, CmdGetServerProperty,
                                CmdGetProperty, CmdSetDatabaseProperty, CmdSetServerProperty, CmdSetProperty,
                                CmdKillSessions, CmdListSessions, CmdLockObjects, CmdUnlockObjects, CmdTxRevert,
                                CmdTxBegin, CmdTxRollback, CmdTxCommit, CmdInterruptCommand, ResponseInterrupted,
                                ResponseSessions, ResponseProperty, type_index, field_index, index_type, indices,
                                CmdRenameDatabase, CmdRenameUser, CmdRenameGroup, CmdDropUser, CmdDropGroup,
                                CmdRequestSerializers, ResponseSerializer>());
        // Query constants and literal sets.
#define TREL_WIRE_CONSTANT(type, spelling) all.push_back(&cls_reg::get_cls<Constant<type>>());
        // The list macro applies the given macro to its literal types, so the constants follow
        // that list and need no names here. An entry for int, for instance, would become a
        // push_back of the descriptor of Constant<int>. The spelling argument is accepted but
        // ignored, because the list passes two arguments per entry. The helper macro refers to the
        // local vector all and is undefined straight after use, so it cannot leak into other code.
        TREL_QUERY_LITERAL_TYPES(TREL_WIRE_CONSTANT)
#undef TREL_WIRE_CONSTANT
        append(all, descriptors<InSequence, SequenceExpression, SequenceTypePriv>());
#define TREL_WIRE_SEQUENCE(type, spelling) all.push_back(&cls_reg::get_cls<SequenceType<type>>());
        // Runs over the same literal list as the constants above, so a type added to that list
        // gains both its Constant and its SequenceType entry. Giving the two expansions separate
        // lists would let them drift apart, and a set of some type could then lack a serializer
        // although a single value of it has one.
        TREL_QUERY_LITERAL_TYPES(TREL_WIRE_SEQUENCE)
#undef TREL_WIRE_SEQUENCE
        // Exceptions a failure reply carries.
        append(all, descriptors<exception_unknown, exception_already_locked, exception_path_not_dir,
                                exception_path_does_not_exist, exception_session_not_init,
                                exception_session_already_connected, exception_session_already_authenticated,
                                exception_named_object_does_not_exist, exception_unexpected_object_in_stream,
                                exception_unknown_objects_requested, exception_concurrent_update,
                                exception_assert_failed, exception_openfile_failed, exception_opendir_failed,
                                exception_objectmodel_not_found, exception_select_incompatible_type,
                                exception_index_type_not_primitive, incompatible_type_for_field_index,
                                exception_typeindex_not_found, exception_field_not_member_of_type,
                                exception_invalid_regex, exception_ambiguous_fieldname,
                                exception_typeindex_init_error, exception_fieldindex_init_error,
                                exception_unknown_objects, exception_serverauth_failed,
                                exception_referencing_unknown_objects, exception_session_expired,
                                exception_invalid_session_address, exception_invalid_session_id,
                                exception_session_already_in_use, exception_not_yet_implemented,
                                exception_operation_cancelled, exception_reading_file, exception_reading_index,
                                exception_unexpected_stream_pos, exception_corrupt_index_file,
                                exception_database_limits_exceeded, exception_index_not_found,
                                exception_access_refused, exception_session_ended, exception_database_dropped,
                                exception_server_full, exception_name_taken, exception_logins_slowed>());
        // Options, properties and the server definition.
        append(all, descriptors<query_options, fetch_options, db_stats, trel_version, db_property, db_property_key,
                                server_logs, server_logs::category_log_setting, option, option_value, option_key,
                                option_set, option_value_unset, ServerDefinition::DatabaseDefinition,
                                ServerDefinition, ServerDefinition::CacheManagement,
                                ServerDefinition::QueryConstraints>());
        return all;
    }();
    return classes;
}

// Makes the serializers for the whole process, whichever model asks first. Calls after a
// successful run return at once. If the work throws, the exception reaches the model that was
// running it, the flag stays unset, and a waiting thread or a later call starts over.
void ClientObjectModel::static_init()
{
    // Models made on several threads at once all wait until the serializers
    // exist: one that went on while another thread was still making them
    // would meet replies it has no serializer for. A failed attempt is made
    // again by the next model.
    static std::once_flag once;
    // The flag, not _init, decides whether the work is still to be done. Nothing called from this
    // lambda may lead back to static_init on the same thread, because a nested call_once on the
    // same flag would wait for itself.
    std::call_once(once, [] {
        _init = true;
        srl_bin_reg& reg = srl_bin_reg::instance();
        // The value get_srl returns is not needed here; the call is made so that the registry
        // holds a serializer for the class afterwards. A repeated attempt begins again at the
        // first entry, so classes handled before a failure are passed to get_srl a second time.
        for (const cls_base* c : wire_classes())
            reg.get_srl(*c);
        // The typed option values ride inside index descriptions and options;
        // without their serializers a listing could not be read.
        option_value::static_init();
    });
}

} // namespace trel
