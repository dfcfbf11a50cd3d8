#pragma once
// The newest stored version of each object the server reports, ascending by
// id.

#include <vector>

#include "protocol/ResponseSuccess.h"
#include "rfx/objects/obj_id.h"

namespace trel {

class ResponseObjectStatus : public ResponseSuccess {
public:
    static cls<ResponseObjectStatus> kmv_class; // "trel::ResponseObjectStatus"
    static void kmv_class_init(cls<ResponseObjectStatus>& c);

    // One object as the server stores it.
    class ServerInfo {
    public:
        static cls<ServerInfo> kmv_class; // "trel::ResponseObjectStatus::ServerInfo"
        static void kmv_class_init(cls<ServerInfo>& c);

        ServerInfo() = default;
        ServerInfo(obj_id object, int server_version, int download_version)
            : id(object), server_version(server_version), download_version(download_version)
        {
        }
        bool operator==(const ServerInfo&) const = default;

        // Reflected, in this order.
        obj_id id;
        // The version of the newest stored version.
        int server_version = 0;
        // 0 in every reply of the server.
        int download_version = 0;
    };

    ResponseObjectStatus();
    ResponseObjectStatus(const ref<DBSession>& session, const std::vector<ServerInfo>& status);
    ~ResponseObjectStatus() override;

    const std::vector<ServerInfo>& server_status() const { return _server_status; }

private:
    // Reflected.
    std::vector<ServerInfo> _server_status;
};

} // namespace trel
