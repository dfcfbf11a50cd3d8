/*
 * Carries serializers to a client, where post_recv first reconnects them and then registers them;
 * _received keeps track of which ones the reply must free.
 */
#include "protocol/classes/ResponseSerializer.h"

#include <utility>

#include "error/client_exceptions.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

cls<ResponseSerializer> ResponseSerializer::kmv_class{"trel::ResponseSerializer"};

void ResponseSerializer::kmv_class_init(cls<ResponseSerializer>& c)
{
    c.base<ResponseSuccess>();
    c.member(&ResponseSerializer::_serializers, "_serializers");
}

ResponseSerializer::ResponseSerializer() = default;
// False marks the serializers as belonging to the database's registry, so the destructor's free
// leaves them alone.
ResponseSerializer::ResponseSerializer(const ref<DBSession>& session, std::vector<srl_bin_node_class*>&& serializers)
    : ResponseSuccess(session), _serializers(std::move(serializers)), _received(false)
{
}
ResponseSerializer::~ResponseSerializer() { _received.free(_serializers); }

void ResponseSerializer::post_recv(object_model&, std::istream&)
{
    srl_bin_reg& reg = srl_bin_reg::instance();
    // Runs before registration, so that a throw here leaves the registry as it was.
    if (reconnect_serializers(_serializers, reg, true, _reconnect_message))
        throw exception_serializer_reconnect(_reconnect_message);
    register_serializers(_serializers, reg, _received);
}

} // namespace trel
