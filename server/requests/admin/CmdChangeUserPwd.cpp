// The logged-in user's new password, given as its stored hash form, with
// the proof of the current one made for this session. The new hash is
// stored in the server's catalogue, so that it holds for every later login,
// after the catalogue is read again and after a restart. A session that is
// not logged in raises exception_session_not_init, a proof that does not
// match exception_serverauth_failed; either way nothing changes.

#include "protocol/admin/CmdChangeUserPwd.h"

#include <stdexcept>

#include "error/server_exceptions.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "server/DatabaseServer.h"
#include "server/requests/admin/catalogue_requests.h"
#include "database/session_log.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class change_user_pwd_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        namespace cr = catalogue_requests;
        auto& request = static_cast<CmdChangeUserPwd&>(cmd);
        DBSession& session = *connection.session();
        if (!session.authenticated())
            throw exception_session_not_init();
        const DBUser* logged = session.user().ptr_t();
        if (!logged)
            throw exception_serverauth_failed();
        cr::edit e(connection.server());
        // The catalogue's current copy of the user the session logged in as
        // (whatever its name now): the one logins are checked against, and
        // the one that is stored.
        DBUser* user = e.server().user_of(session);
        if (!user || !user->authenticate(logged_session(session), request.current_password()))
            throw exception_serverauth_failed();
        // An empty hash never passes a login: the user, perhaps the last who
        // administers the server, would be locked out for good.
        if (request.new_password().empty())
            throw std::runtime_error("The new password is empty: nobody could log in with it");
        user->password(request.new_password());
        e.commit({obj_ref(&DBUser::kmv_class, user)});
        cr::succeed(request);
    }
};

const handler_registration<CmdChangeUserPwd, change_user_pwd_handler> CmdChangeUserPwd_handler;

} // namespace

} // namespace trel
