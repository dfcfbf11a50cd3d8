// Every class that travels in the wire protocol, in one list: the registry
// check, the serializer set-up of server and clients, and the generated
// reference of the wire read it.

#include "protocol/protocol_classes.h"

#include "protocol/Cmd.h"
#include "protocol/CmdChangeUserPwd.h"
#include "protocol/CmdConnect.h"
#include "protocol/CmdCreateDatabase.h"
#include "protocol/CmdCreateFieldIndex.h"
#include "protocol/CmdCreateGroup.h"
#include "protocol/CmdCreateSession.h"
#include "protocol/CmdCreateUser.h"
#include "protocol/CmdDatabaseInfo.h"
#include "protocol/CmdDefineClass.h"
#include "protocol/CmdDeleteBase.h"
#include "protocol/CmdDeleteFieldIndex.h"
#include "protocol/CmdDeleteObjects.h"
#include "protocol/CmdDropDatabase.h"
#include "protocol/CmdDropGroup.h"
#include "protocol/CmdDropUser.h"
#include "protocol/CmdFetchObjects.h"
#include "protocol/CmdGetClassDesc.h"
#include "protocol/CmdGetDatabaseProperty.h"
#include "protocol/CmdGetProperty.h"
#include "protocol/CmdGetServerProperty.h"
#include "protocol/CmdInterruptCommand.h"
#include "protocol/CmdKillSessions.h"
#include "protocol/CmdListIndices.h"
#include "protocol/CmdListSessions.h"
#include "protocol/CmdLockObjects.h"
#include "protocol/CmdLogin.h"
#include "protocol/CmdModifyFieldIndex.h"
#include "protocol/CmdNewClient.h"
#include "protocol/CmdObjectNameMapping.h"
#include "protocol/CmdObjectStatus.h"
#include "protocol/CmdPeerDetails.h"
#include "protocol/CmdQueueClose.h"
#include "protocol/CmdQueueOpen.h"
#include "protocol/CmdQueuePeekObject.h"
#include "protocol/CmdQueuePopObject.h"
#include "protocol/CmdQueuePushObject.h"
#include "protocol/CmdRebuildAllIndices.h"
#include "protocol/CmdRebuildFieldIndex.h"
#include "protocol/CmdRenameDatabase.h"
#include "protocol/CmdRenameGroup.h"
#include "protocol/CmdRenameUser.h"
#include "protocol/CmdRequestNamedObject.h"
#include "protocol/CmdRequestObject.h"
#include "protocol/CmdRequestObjectBase.h"
#include "protocol/CmdRequestSerializers.h"
#include "protocol/CmdSelectBase.h"
#include "protocol/CmdSelectObjects.h"
#include "protocol/CmdServerInfo.h"
#include "protocol/CmdSessionBase.h"
#include "protocol/CmdSetDatabaseProperty.h"
#include "protocol/CmdSetProperty.h"
#include "protocol/CmdSetServerProperty.h"
#include "protocol/CmdStopServer.h"
#include "protocol/CmdTxBegin.h"
#include "protocol/CmdTxCommit.h"
#include "protocol/CmdTxRevert.h"
#include "protocol/CmdTxRollback.h"
#include "protocol/CmdUnlockObjects.h"
#include "protocol/CmdUpdateObjects.h"
#include "protocol/CmdUseExistingClient.h"
#include "protocol/CmdUserGroups.h"
#include "protocol/Response.h"
#include "protocol/ResponseClassDesc.h"
#include "protocol/ResponseConnect.h"
#include "protocol/ResponseCount.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/ResponseIndices.h"
#include "protocol/ResponseInterrupted.h"
#include "protocol/ResponseNewClient.h"
#include "protocol/ResponseObject.h"
#include "protocol/ResponseObjectBase.h"
#include "protocol/ResponseObjectStatus.h"
#include "protocol/ResponsePeerDetails.h"
#include "protocol/ResponseProperty.h"
#include "protocol/ResponseQueue.h"
#include "protocol/ResponseQueueOpen.h"
#include "protocol/ResponseSelect.h"
#include "protocol/ResponseSelectId.h"
#include "protocol/ResponseSelectMeta.h"
#include "protocol/ResponseSerializer.h"
#include "protocol/ResponseSessionBase.h"
#include "protocol/ResponseSessions.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/ReturnType.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

const std::vector<const cls_class_base*>& protocol_classes()
{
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
    return classes;
}

void create_protocol_serializers()
{
    srl_bin_reg& reg = srl_bin_reg::instance();
    for (const cls_class_base* c : protocol_classes())
        reg.get_srl(*c);
}

} // namespace trel
