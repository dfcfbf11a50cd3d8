/*
 * Describes the object status reply and its entry type to the reflection layer. The reply holds a
 * vector of entries, so both classes need a descriptor: the vector is a member of the reply, and
 * its elements are described by ServerInfo's own three members.
 */
#include "protocol/objects/ResponseObjectStatus.h"

namespace trel {

// This unit registers the reply, then the entry it carries.
cls<ResponseObjectStatus> ResponseObjectStatus::kmv_class{"trel::ResponseObjectStatus"};
cls<ResponseObjectStatus::ServerInfo> ResponseObjectStatus::ServerInfo::kmv_class{
    "trel::ResponseObjectStatus::ServerInfo"};

void ResponseObjectStatus::kmv_class_init(cls<ResponseObjectStatus>& c)
{
    c.base<ResponseSuccess>();
    c.member(&ResponseObjectStatus::_server_status, "_server_status");
}

void ResponseObjectStatus::ServerInfo::kmv_class_init(cls<ServerInfo>& c)
{
    // An entry has no reflected base; these three calls are all that describes it, in the order
    // the header fixes.
    c.member(&ServerInfo::id, "id");
    c.member(&ServerInfo::server_version, "server_version");
    c.member(&ServerInfo::download_version, "download_version");
}

ResponseObjectStatus::ResponseObjectStatus() = default;
ResponseObjectStatus::ResponseObjectStatus(const ref<DBSession>& session, const std::vector<ServerInfo>& status)
    : ResponseSuccess(session), _server_status(status)
{
}
ResponseObjectStatus::~ResponseObjectStatus() = default;

} // namespace trel
