/*
 * Lists DBUser's fields for its class descriptor and answers login checks. The session form of
 * authenticate passes the user's own id and hash to the static proves, so both apply one rule.
 */
#include "catalogue/DBUser.h"

namespace trel {

cls<DBUser> DBUser::kmv_class{"trel::DBUser"};

void DBUser::kmv_class_init(cls<DBUser>& c)
{
    c.base<DBItemBase>();
    c.member(&DBUser::_userid, "_userid");
    c.member(&DBUser::_password, "_password");
    c.member(&DBUser::_groups, "_groups");
    c.member(&DBUser::_description, "_description");
}

DBUser::~DBUser() = default;

void DBUser::add_group(ref<DBGroup> group) { insert_group(_groups, group); }

bool DBUser::authenticate(const trel::password& hash) const
{
    // An empty hash would match anyone who sends an empty one.
    return !_password.empty() && _password == hash;
}

bool DBUser::authenticate(const ref<DBSession>& session, const SessionPwd& proof) const
{
    return proves(_userid, _password, session, proof);
}

bool DBUser::proves(const user_id& id, const trel::password& stored, const ref<DBSession>& session,
                    const SessionPwd& proof)
{
    // Tested before any proof is built: with an empty hash, the expected proof would rest on the
    // session alone.
    if (stored.empty() || id == internal_database_user)
        return false;
    return SessionPwd(session, stored) == proof;
}

} // namespace trel
