/*
 * Holds the server's destructor, defaulted here rather than in the class.
 */
#include "src/core/server/DatabaseServer.h"

namespace trel {

DatabaseServer::~DatabaseServer() = default;

} // namespace trel
