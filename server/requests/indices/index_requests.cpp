/*
 * Decides whether an index request may go ahead and words what is logged and answered about it. A
 * handler calls admit first; when that returns null the reply is already stored, so the handler
 * just returns. For requests that change indices, admit asks may_change, which tries the groups in
 * the session's user record before the server's present view of its rights.
 */
#include "server/requests/indices/index_requests.h"

#include "catalogue/DBGroup.h"
#include "catalogue/DBUser.h"
#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "protocol/Cmd.h"
#include "error/server_exceptions.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseFailedException.h"
#include "database/DBConnectionIf.h"
#include "server/DatabaseServer.h"
#include "index/FieldIndex.h"
#include "database/ObjectDB.h"
#include "index/TypeIndex.h"
#include "server/requests/objects/object_requests.h"
#include "database/session_log.h"
#include "server/types/DBSession.h"

namespace trel::index_requests {

void trace(const std::type_info& request, DBSession& session, const std::string& text)
{
    // Spares building the log entry when tracing is off; the caller has built the text by then.
    if (Log::trace.active())
        Log::trace(LogEntrySession(request, logged_session(session), text));
}

void refuse(Cmd& request, const std::type_info& type, DBSession& session, const std::string& failure_line,
            const exception_odb_base& reason)
{
    trace(type, session, failure_line);
    // Callers pass the reason as a temporary, so the reply gets its own clone.
    request.store_response(new ResponseFailedException(ref<DBSession>(&session), reason.clone()));
}

std::string named(const cls_id& type, const field_name& field)
{
    // A field named with its class's qualifier ("Point::x") already says it.
    const std::string prefix = type.text() + "::";
    // For class Point, both "x" and "Point::x" give "Point::x". A field shorter than the prefix
    // simply compares unequal.
    if (field.text().compare(0, prefix.size(), prefix) == 0)
        return field.text();
    return prefix + field.text();
}

std::string described(const FieldIndex& index)
{
    const TypeIndex* owner = index.type_index();
    // An index without an owner is described by its field type and bare path.
    return index.fieldtype().text() + " " + (owner ? named(owner->clsid(), index.fieldname()) : index.fieldname().text());
}

namespace {

bool user_shares_group(const DBUser& user, const ServerDefinition::DatabaseDefinition& def)
{
    for (const ref<DBGroup>& mine : user.groups()) {
        const DBGroup* g = mine.ptr_t();
        for (const ref<DBGroup>& theirs : def.groups()) {
            const DBGroup* h = theirs.ptr_t();
            // Equal ids count as well as equal pointers, since one group may be loaded as two
            // objects. Null references match nothing.
            if (g && h && (g == h || g->id() == h->id()))
                return true;
        }
    }
    return false;
}

} // namespace

bool may_change(const DBConnectionIf& connection, DBSession& session, const ObjectDB& db)
{
    const DBUser* user = session.user().ptr_t();
    if (!user)
        return false;
    // The server's own database has no definition: only administrators.
    if (const auto* def = db.definition(); def && user_shares_group(*user, *def))
        return true;
    // The record the session logged in with may be older than a group given
    // since: the catalogue as it stands decides.
    DatabaseServer& server = connection.server();
    // Without a server definition, only administering the server gives the right.
    if (!server.get_serverdef())
        return server.administers(session);
    const session_rights now = server.rights_of(session);
    return now.database == session_rights::database_use::allowed || now.administers;
}

ObjectDB* admit(Cmd& request, const std::type_info& type, const DBConnectionIf& connection,
                const std::string& failure_line, bool changes)
{
    DBSession& session = *connection.session();
    // Tested before the database is looked up, so a session that is not logged in never gets that
    // far.
    if (!session.authenticated()) {
        // As the command loop's own check answers a session that is not
        // logged in: ResponseFailed alone.
        trace(type, session, failure_line);
        request.store_response(new ResponseFailed(ref<DBSession>(&session)));
        return nullptr;
    }
    ObjectDB& db = database_of(session);
    if (changes && !may_change(connection, session, db)) {
        refuse(request, type, session, failure_line, exception_serverauth_failed());
        return nullptr;
    }
    return &db;
}

} // namespace trel::index_requests
