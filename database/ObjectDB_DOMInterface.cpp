/*
 * Builds a database's private client on its own session; the two are joined at construction, but
 * reach the database only after connect.
 */
#include "database/ObjectDB_DOMInterface.h"

#include "database/local_odb.h"

namespace trel {

const user_id ObjectDB::DOMInterface::_db_user_id = DBUser::internal_database_user;
const password ObjectDB::DOMInterface::_db_user_pwd{};

ObjectDB::DOMInterface::DOMInterface()
    : _user(_db_user_id, _db_user_pwd), _dom(std::make_unique<local_odb>(_session))
{
}

ObjectDB::DOMInterface::~DOMInterface() { _dom.reset(); }

// Hands over the address of the member model, which therefore has to outlive the session.
void ObjectDB::DOMInterface::connect(ObjectDB& db) { _session.local_connect(nullptr, &db, &_user, &_command_model); }

} // namespace trel
