/*
 * Carries the name, groups, description and path of a new database to the handler registered for
 * this class, and asks for an admin session before it may take effect.
 */
#include "protocol/admin/CmdCreateDatabase.h"

namespace trel {

cls<CmdCreateDatabase> CmdCreateDatabase::kmv_class{"trel::CmdCreateDatabase"};

void CmdCreateDatabase::kmv_class_init(cls<CmdCreateDatabase>& c)
{
    c.base<CmdSessionBase>();
    c.member(&CmdCreateDatabase::_objectmodelid, "_objectmodelid");
    c.member(&CmdCreateDatabase::_groups, "_groups");
    // The path is registered ahead of the description although the class declares them the other
    // way round. Do not align the two orders: each one fixes a different format.
    c.member(&CmdCreateDatabase::_filepath, "_filepath");
    c.member(&CmdCreateDatabase::_description, "_description");
}

CmdCreateDatabase::CmdCreateDatabase() = default;
// Description and path are both plain strings, so swapped arguments compile without complaint. The
// initialisers follow the declaration order, not the order of the member table.
CmdCreateDatabase::CmdCreateDatabase(const ref<DBSession>& session, const database_name& name,
                                     const std::vector<group_id>& groups, const std::string& description,
                                     const std::string& filepath)
    : CmdSessionBase(session), _objectmodelid(name), _groups(groups), _description(description), _filepath(filepath)
{
}
CmdCreateDatabase::~CmdCreateDatabase() = default;

void CmdCreateDatabase::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
session_needs CmdCreateDatabase::needs() const { return session_needs::admin; }

const database_name& CmdCreateDatabase::database() const { return _objectmodelid; }
const std::vector<group_id>& CmdCreateDatabase::groups() const { return _groups; }
const std::string& CmdCreateDatabase::description() const { return _description; }
const std::string& CmdCreateDatabase::filepath() const { return _filepath; }

} // namespace trel
