#include "client/ClientIf.h"

#include <stdexcept>

namespace trel {

ClientIf::~ClientIf() = default;

std::vector<obj_id> ClientIf::stored_objects(const std::vector<obj_id>&)
{
    throw std::logic_error("This client cannot ask which objects the database stores");
}

} // namespace trel
