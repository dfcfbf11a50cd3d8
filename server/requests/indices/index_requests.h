#pragma once
// What the server sides of the index requests share: their session log
// lines, the test that the session may use the indices at all, and the
// right to change them.

#include <string>
#include <typeinfo>

#include "rfx/descriptors/cls_id.h"
#include "rfx/field_name.h"

namespace trel {

class Cmd;
class DBConnectionIf;
class DBSession;
class exception_odb_base;
class FieldIndex;
class ObjectDB;

namespace index_requests {

// A trace line of the request, tagged with its class and the session.
void trace(const std::type_info& request, DBSession& session, const std::string& text);

// The failure line, then a failure reply bound to the session that carries
// the reason, so that the client learns why.
void refuse(Cmd& request, const std::type_info& type, DBSession& session, const std::string& failure_line,
            const exception_odb_base& reason);

// "<class>::<field>", as the start and failure lines name an index.
std::string named(const cls_id& type, const field_name& field);
// "<field type> <class>::<field path>", as a success line describes one.
std::string described(const FieldIndex& index);

// Whether the session may change the database's indices: its user belongs
// to one of the database's own groups or administers the server.
bool may_change(const DBConnectionIf& connection, DBSession& session, const ObjectDB& db);

// The frame every index request starts with. A session that is not logged
// in gets the failure line and ResponseFailed, as from the command loop's
// own check; one whose user lacks the right to change indices (when the
// request changes them) the failure line and exception_serverauth_failed;
// the answer is then null, otherwise the session's database.
ObjectDB* admit(Cmd& request, const std::type_info& type, const DBConnectionIf& connection,
                const std::string& failure_line, bool changes);

// A delete, modify or rebuild request addresses indices by pattern only when
// it names neither class nor field and brings a pattern.
inline bool pattern_form(const std::string& pattern, const cls_id& type, const field_name& field)
{
    return type.empty() && field.empty() && !pattern.empty();
}

} // namespace index_requests
} // namespace trel
