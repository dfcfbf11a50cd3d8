/*
 * Defines the class descriptor and the out-of-line virtual destructor of DBClient.
 */
#include "client/types/DBClient.h"

namespace trel {

cls<DBClient> DBClient::kmv_class{"trel::DBClient"};

DBClient::~DBClient() = default;

} // namespace trel
