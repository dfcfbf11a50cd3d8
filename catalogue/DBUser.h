#pragma once
// A user: a name, the stored password hash (never the clear text), the
// user's groups and a description. Users live in the server's own database
// and are reached through the server definition's "users".
//
// A user whose stored hash is empty never logs in, and neither does the
// database's internal user: a database's own session is bound in-process
// and never passes through a login.

#include <string>

#include "catalogue/DBGroup.h"
#include "catalogue/DBItemBase.h"
#include "catalogue/group_refs.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "rfx/descriptors/cls.h"
#include "rfx/objects/ref.h"

namespace trel {

class DBSession;

class DBUser : public DBItemBase {
public:
    static cls<DBUser> kmv_class; // "trel::DBUser"
    static void kmv_class_init(cls<DBUser>& c);

    // The user of every database's internal session.
    static inline const user_id internal_database_user{"trel::server::database"};

    DBUser() = default;
    DBUser(const user_id& id, const trel::password& hash) : _userid(id), _password(hash) {}
    ~DBUser() override;

    user_id id() const { return _userid; }
    void id(const user_id& id) { _userid = id; }
    // Replaces the stored hash.
    void password(const trel::password& hash) { _password = hash; }
    const trel::password& password() const { return _password; }
    std::string description() const { return _description; }
    void description(const std::string& text) { _description = text; }

    const group_set& groups() const { return _groups; }
    group_set& groups() { return _groups; }
    // Inserts a copy of the reference unless a reference with the same
    // target id, or to the same group object, is there (group_refs.h).
    void add_group(ref<DBGroup> group);

    // The stored hash equals hash. False for a user without a password.
    bool authenticate(const trel::password& hash) const;
    // The proof equals SessionPwd(session, stored hash), compared in constant
    // time. False for a user without a password and for the internal user.
    bool authenticate(const ref<DBSession>& session, const SessionPwd& proof) const;
    // The same check for a user of that id whose stored hash is `stored`.
    static bool proves(const user_id& id, const trel::password& stored, const ref<DBSession>& session,
                       const SessionPwd& proof);

private:
    user_id _userid;
    trel::password _password;
    group_set _groups;
    std::string _description;
};

} // namespace trel
