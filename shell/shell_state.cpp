#include "shell/shell_state.h"

#include "catalogue/ServerDefinition.h"
#include "client/odb.h"
#include "shell/shell_errors.h"

#include <utility>

namespace orvane_admin {

shell_state::shell_state() = default;

shell_state::~shell_state()
{
    clear_server_objects();
}

void shell_state::db(std::unique_ptr<trel::odb> connection)
{
    clear_server_objects();
    std::swap(connection_, connection);
    types_loaded_ = false;
    // `connection` now holds the previous one, released here.
}

bool shell_state::connected() const
{
    return connection_ && connection_->is_connected();
}

bool shell_state::connected_to_root() const
{
    return connected() && connection_->database_name() == trel::database_name::server;
}

void shell_state::load_types()
{
    if (!connection_)
        throw exception_with_message("not connected");
    if (types_loaded_)
        return;
    connection_->load_types();
    types_loaded_ = true;
}

trel::ServerDefinition* shell_state::server_definition()
{
    if (!connection_)
        throw exception_with_message("not connected");
    // The client library cannot bring a definition up to date in place (it
    // owns records through pointers, which a second reading may not fill),
    // so a fresh reading replaces the cached one.
    clear_server_objects();
    trel::obj_ref target(&trel::ServerDefinition::kmv_class, nullptr);
    const trel::obj_ref found = connection_->request(target, trel::ServerDefinition::instance_name);
    if (!found.cls() || !found.ptr())
        return nullptr;
    // An object of a class derived from the definition is cached as its
    // definition part.
    auto* definition = static_cast<trel::ServerDefinition*>(found);
    if (!definition) {
        // Not a definition at all: the cache must not keep it either.
        connection_->rmobj_r(found, trel::odb::pointer_type::all);
        throw exception_with_message("the server's \"ServerDefinition\" is not a server definition");
    }
    cached_definition_ = definition;
    return cached_definition_;
}

void shell_state::clear_server_objects()
{
    if (!cached_definition_)
        return;
    trel::ServerDefinition* definition = std::exchange(cached_definition_, nullptr);
    if (connection_)
        connection_->rmobj_r(trel::obj_ref(&trel::ServerDefinition::kmv_class, definition),
                             trel::odb::pointer_type::all);
    delete definition;
}

trel::ServerDefinition* shell_state::revert_server_objects()
{
    clear_server_objects();
    return server_definition();
}

} // namespace orvane_admin
