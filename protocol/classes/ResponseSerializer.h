#pragma once
// Serializers of the database under the ids a CmdRequestSerializers named,
// in that order (ids it lacks are left out). Client: post_recv reconnects
// them to this program's classes and registers those the process-wide
// registry lacks; a failed reconnection raises
// exception_serializer_reconnect and registers none.

#include <string>
#include <vector>

#include "protocol/ResponseSuccess.h"
#include "protocol/received_serializers.h"

namespace trel {

class srl_bin_node_class;

class ResponseSerializer : public ResponseSuccess {
public:
    static cls<ResponseSerializer> kmv_class; // "trel::ResponseSerializer"
    static void kmv_class_init(cls<ResponseSerializer>& c);

    // Owns the serializers the reader puts in.
    ResponseSerializer();
    // Server: serializers of the database's registry, not owned.
    ResponseSerializer(const ref<DBSession>& session, std::vector<srl_bin_node_class*>&& serializers);
    // Frees the received serializers no registry took.
    ~ResponseSerializer() override;

    void post_recv(object_model& model, std::istream& in) override;

    const std::vector<srl_bin_node_class*>& serializers() const { return _serializers; }
    std::string reconnect_message() const { return _reconnect_message; }

private:
    // Reflected.
    std::vector<srl_bin_node_class*> _serializers;

    std::string _reconnect_message;
    received_serializers _received;
};

} // namespace trel
