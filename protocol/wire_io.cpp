/*
 * Turns bytes into owned messages and makes the reply that ends a turn. Both readers take an
 * untyped pointer from the binary reader and wrap it at once; both reply makers hand the caller a
 * reply it owns.
 */
#include "protocol/wire_io.h"

#include <typeinfo>

#include "error/exception_odb_base.h"
#include "protocol/Cmd.h"
#include "protocol/objects/CmdDeleteObjects.h"
#include "protocol/queries/CmdSelectObjects.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseFailedException.h"
#include "srl/bin/srl_bin.h"

namespace trel {

std::unique_ptr<Cmd> read_request(srl_bin& reader, std::istream& in)
{
    void* out = nullptr;
    // The descriptor given here decides what out points to, so it must name the same class as the
    // static_cast below.
    reader.internalize_graph(in, Cmd::kmv_class, &out);
    // Ownership is taken before the checks, so a check_expression that raises still frees the
    // request.
    std::unique_ptr<Cmd> request(static_cast<Cmd*>(out));
    if (auto* select = dynamic_cast<CmdSelectObjects*>(request.get()))
        select->check_expression();
    else if (auto* erase = dynamic_cast<CmdDeleteObjects*>(request.get()))
        erase->check_expression();
    return request;
}

std::unique_ptr<ResponseSessionBase> read_reply(srl_bin& reader, std::istream& in)
{
    void* out = nullptr;
    reader.internalize_graph(in, ResponseSessionBase::kmv_class, &out);
    return std::unique_ptr<ResponseSessionBase>(static_cast<ResponseSessionBase*>(out));
}

std::unique_ptr<Response> failure_reply(const ref<DBSession>& session, const std::exception& error)
{
    exception_odb_base* carried = nullptr;
    if (const auto* wire = dynamic_cast<const exception_odb_base*>(&error))
        carried = wire->clone();
    // Reached with null for an exception of another kind or a clone that gave nothing. typeid on
    // the reference names the thrown type, such as std::runtime_error, not std::exception.
    if (!carried)
        carried = new exception_unknown(typeid(error), error.what());
    return std::make_unique<ResponseFailedException>(session, carried);
}

std::unique_ptr<Response> turn_reply(Cmd& request, const ref<DBSession>& session)
{
    std::unique_ptr<Response> reply = request.take_response();
    if (!reply)
        reply = std::make_unique<ResponseFailed>(session);
    return reply;
}

} // namespace trel
