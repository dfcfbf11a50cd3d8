/*
 * Gives three operations a fallback that raises std::logic_error, so a client without its own
 * override fails rather than returning an empty answer.
 */
#include "client/ClientIf.h"

#include <stdexcept>

namespace trel {

// The first virtual neither pure nor inline, so under the Itanium ABI the class's virtual table is
// emitted here.
ClientIf::~ClientIf() = default;

std::vector<obj_id> ClientIf::stored_objects(const std::vector<obj_id>&)
{
    throw std::logic_error("This client cannot ask which objects the database stores");
}

std::map<object_name, obj_id> ClientIf::object_names()
{
    throw std::logic_error("This client cannot list the names of the database's objects");
}

void ClientIf::name_objects(const std::map<object_name, obj_id>&)
{
    throw std::logic_error("This client cannot name several objects at once");
}

} // namespace trel
