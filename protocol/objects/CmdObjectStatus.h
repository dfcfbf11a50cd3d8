#pragma once
// Asks for the newest stored version of each object the client holds (and
// of everything they refer to); answered by ResponseObjectStatus. The server
// answers from the ids alone.

#include <vector>

#include "protocol/CmdSessionBase.h"
#include "rfx/objects/obj_id.h"

namespace trel {

class CmdObjectStatus : public CmdSessionBase {
public:
    static cls<CmdObjectStatus> kmv_class; // "trel::CmdObjectStatus"
    static void kmv_class_init(cls<CmdObjectStatus>& c);

    // One object the client holds.
    class ClientInfo {
    public:
        static cls<ClientInfo> kmv_class; // "trel::CmdObjectStatus::ClientInfo"
        static void kmv_class_init(cls<ClientInfo>& c);

        ClientInfo() = default;
        ClientInfo(obj_id object, int client_version, int download_version)
            : id(object), client_version(client_version), download_version(download_version)
        {
        }
        bool operator==(const ClientInfo&) const = default;

        // Reflected, in this order.
        obj_id id;
        // The larger of the client's current and second version.
        int client_version = 0;
        // The version last received from or sent to the server.
        int download_version = 0;
    };

    CmdObjectStatus();
    CmdObjectStatus(const ref<DBSession>& session, const std::vector<ClientInfo>& status);
    ~CmdObjectStatus() override;

    void execute(const DBConnectionIf& connection) override;
    void enter(std::istream& in) override;
    void exit() override;
    session_needs needs() const override;

    const std::vector<ClientInfo>& client_status() const { return _client_status; }

private:
    // Reflected.
    std::vector<ClientInfo> _client_status;
};

} // namespace trel
