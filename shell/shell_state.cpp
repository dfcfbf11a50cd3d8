#include "shell/shell_state.h"

#include "client/odb.h"
#include "shell/shell_errors.h"

namespace orvane_admin {

shell_state::shell_state() = default;

shell_state::~shell_state() = default;

void shell_state::db(std::unique_ptr<trel::odb> connection)
{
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

} // namespace orvane_admin
