// Every class that travels in the wire protocol, in one list: the registry
// check, the serializer set-up of server and clients, and the generated
// reference of the wire read it.

#include "protocol/protocol_classes.h"

#include "protocol/Cmd.h"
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
#include "protocol/admin/CmdGetProperty.h"
#include "protocol/admin/CmdGetServerProperty.h"
#include "protocol/session/CmdInterruptCommand.h"
#include "protocol/session/CmdKillSessions.h"
#include "protocol/indices/CmdListIndices.h"
#include "protocol/objects/CmdListObjectNames.h"
#include "protocol/session/CmdListSessions.h"
#include "protocol/objects/CmdLockObjects.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/indices/CmdModifyFieldIndex.h"
#include "protocol/session/CmdNewClient.h"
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
#include "protocol/session/CmdStopServer.h"
#include "protocol/objects/CmdTxBegin.h"
#include "protocol/objects/CmdTxCommit.h"
#include "protocol/objects/CmdTxRevert.h"
#include "protocol/objects/CmdTxRollback.h"
#include "protocol/objects/CmdUnlockObjects.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "protocol/session/CmdUseExistingClient.h"
#include "protocol/admin/CmdUserGroups.h"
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
#include "srl/bin/srl_bin_reg.h"

namespace trel {

// The list is kept by hand: a descriptor is on it only through its line below and the include of
// its class's header. A class left off still registers itself in its own unit, but
// create_protocol_serializers does not ask for its serializer. Bases such as CmdSessionBase and
// ResponseObjectBase have entries of their own beside the classes derived from them. The vector
// holds plain addresses of static kmv_class members, so it owns nothing and callers must not
// delete through it.
const std::vector<const cls_class_base*>& protocol_classes()
{
    // Built by the first call and not again. C++ makes the initialization of a block-scope static
    // thread-safe, so a second thread arriving meanwhile waits and gets the same finished vector;
    // afterwards it is const and can be read without a lock. A new entry goes in at its place by
    // name, since the header promises that order: ResponseQueue stands before ResponseQueueOpen,
    // and a nested class follows its enclosing one, as ServerInfo follows ResponseObjectStatus.
    static const std::vector<const cls_class_base*> classes{
        &Cmd::kmv_class,
        &CmdChangeUserPwd::kmv_class,
        &CmdConnect::kmv_class,
        &CmdCreateDatabase::kmv_class,
        &CmdCreateFieldIndex::kmv_class,
        &CmdCreateGroup::kmv_class,
        &CmdCreateSession::kmv_class,
        &CmdCreateUser::kmv_class,
        &CmdDatabaseInfo::kmv_class,
        &CmdDefineClass::kmv_class,
        &CmdDeleteBase::kmv_class,
        &CmdDeleteFieldIndex::kmv_class,
        &CmdDeleteObjects::kmv_class,
        &CmdDropDatabase::kmv_class,
        &CmdDropGroup::kmv_class,
        &CmdDropUser::kmv_class,
        &CmdFetchObjects::kmv_class,
        &CmdGetClassDesc::kmv_class,
        &CmdGetDatabaseProperty::kmv_class,
        &CmdGetProperty::kmv_class,
        &CmdGetServerProperty::kmv_class,
        &CmdInterruptCommand::kmv_class,
        &CmdKillSessions::kmv_class,
        &CmdListIndices::kmv_class,
        &CmdListObjectNames::kmv_class,
        &CmdListSessions::kmv_class,
        &CmdLockObjects::kmv_class,
        &CmdLogin::kmv_class,
        &CmdModifyFieldIndex::kmv_class,
        &CmdNewClient::kmv_class,
        &CmdObjectNameMapping::kmv_class,
        &CmdObjectStatus::kmv_class,
        &CmdObjectStatus::ClientInfo::kmv_class,
        &CmdPeerDetails::kmv_class,
        &CmdQueueClose::kmv_class,
        &CmdQueueOpen::kmv_class,
        &CmdQueuePeekObject::kmv_class,
        &CmdQueuePopObject::kmv_class,
        &CmdQueuePushObject::kmv_class,
        &CmdRebuildAllIndices::kmv_class,
        &CmdRebuildFieldIndex::kmv_class,
        &CmdRenameDatabase::kmv_class,
        &CmdRenameGroup::kmv_class,
        &CmdRenameUser::kmv_class,
        &CmdRequestNamedObject::kmv_class,
        &CmdRequestObject::kmv_class,
        &CmdRequestObjectBase::kmv_class,
        &CmdRequestSerializers::kmv_class,
        &CmdSelectBase::kmv_class,
        &CmdSelectObjects::kmv_class,
        &CmdServerInfo::kmv_class,
        &CmdSessionBase::kmv_class,
        &CmdSetDatabaseProperty::kmv_class,
        &CmdSetProperty::kmv_class,
        &CmdSetServerProperty::kmv_class,
        &CmdStopServer::kmv_class,
        &CmdTxBegin::kmv_class,
        &CmdTxCommit::kmv_class,
        &CmdTxRevert::kmv_class,
        &CmdTxRollback::kmv_class,
        &CmdUnlockObjects::kmv_class,
        &CmdUpdateObjects::kmv_class,
        &CmdUseExistingClient::kmv_class,
        &CmdUserGroups::kmv_class,
        &Response::kmv_class,
        &ResponseClassDesc::kmv_class,
        &ResponseConnect::kmv_class,
        &ResponseCount::kmv_class,
        &ResponseFailed::kmv_class,
        &ResponseFailedException::kmv_class,
        &ResponseIndices::kmv_class,
        &ResponseInterrupted::kmv_class,
        &ResponseNewClient::kmv_class,
        &ResponseObject::kmv_class,
        &ResponseObjectBase::kmv_class,
        &ResponseObjectNames::kmv_class,
        &ResponseObjectStatus::kmv_class,
        &ResponseObjectStatus::ServerInfo::kmv_class,
        &ResponsePeerDetails::kmv_class,
        &ResponseProperty::kmv_class,
        &ResponseQueue::kmv_class,
        &ResponseQueueOpen::kmv_class,
        &ResponseSelect::kmv_class,
        &ResponseSelectId::kmv_class,
        &ResponseSelectMeta::kmv_class,
        &ResponseSerializer::kmv_class,
        &ResponseSessionBase::kmv_class,
        &ResponseSessions::kmv_class,
        &ResponseSuccess::kmv_class,
        &ReturnType::kmv_class,
    };
    // The reference stays good until statics are destroyed at exit, so a caller may keep it.
    // Copying the vector would copy pointers only; they would still lead to the same descriptors.
    return classes;
}

// Walks the list once, in the calling thread, and has the registry provide a serializer for each
// entry. Embedded values such as ReturnType are covered too, because they have entries of their
// own. A class absent from the list gets nothing here, and its serializer could then first be
// asked for on a connection thread. An exception from the registry ends the walk and leaves the
// later classes unprepared.
void create_protocol_serializers()
{
    // Bound by reference because the serializers must land in the shared registry itself; a local
    // copy would be filled and then lost when the function returns.
    srl_bin_reg& reg = srl_bin_reg::instance();
    // get_srl is called for its effect and its result is dropped. The list runs by name and not by
    // inheritance, so ResponseCount is asked for before its base ResponseSuccess, and
    // ResponseObjectStatus before the ServerInfo it contains. The loop therefore relies on get_srl
    // accepting a class whose base or member class has not been asked for yet. The entries are
    // addresses of static objects, so c is not null and needs no test.
    for (const cls_class_base* c : protocol_classes())
        reg.get_srl(*c);
}

} // namespace trel
