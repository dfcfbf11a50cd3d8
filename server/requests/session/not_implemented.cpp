/*
 * Raises an exception that carries the request's runtime class name, so one handler can serve many
 * classes.
 */
#include "server/requests/session/not_implemented.h"

#include <string>
#include <string_view>

#include "error/server_exceptions.h"
#include "protocol/Cmd.h"

namespace trel {

void not_implemented_request::execute(Cmd& request, const DBConnectionIf&)
{
    std::string_view name = Cmd::kmv_class.get_concrete_type(&request).clsid().text();
    // The prefix has six characters: trel::Cmd becomes Cmd.
    if (name.starts_with("trel::"))
        name.remove_prefix(6);
    throw exception_not_yet_implemented(std::string(name));
}

} // namespace trel
