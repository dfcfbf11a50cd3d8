/*
 * Request to rebuild field indices, named either by class and field or by a pattern. The unused
 * form's members keep their defaults, and all three members travel whichever form was built.
 */
#include "protocol/indices/CmdRebuildFieldIndex.h"

namespace trel {

cls<CmdRebuildFieldIndex> CmdRebuildFieldIndex::kmv_class{"trel::CmdRebuildFieldIndex"};

void CmdRebuildFieldIndex::kmv_class_init(cls<CmdRebuildFieldIndex>& c)
{
    c.base<CmdSessionBase>();
    // Pattern, class id, field name: the same order as in the delete and modify requests.
    c.member(&CmdRebuildFieldIndex::_pattern, "_pattern");
    c.member(&CmdRebuildFieldIndex::_cls_id, "_cls_id");
    c.member(&CmdRebuildFieldIndex::_field_name, "_field_name");
}

CmdRebuildFieldIndex::CmdRebuildFieldIndex() = default;
CmdRebuildFieldIndex::CmdRebuildFieldIndex(const ref<DBSession>& session, const cls_id& type, const field_name& field)
    : CmdSessionBase(session), _cls_id(type), _field_name(field)
{
}
// Class and field stay at their defaults, so a handler can tell this form from the other by
// looking at the members.
CmdRebuildFieldIndex::CmdRebuildFieldIndex(const ref<DBSession>& session, const std::string& pattern)
    : CmdSessionBase(session), _pattern(pattern)
{
}
CmdRebuildFieldIndex::~CmdRebuildFieldIndex() = default;

void CmdRebuildFieldIndex::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
session_needs CmdRebuildFieldIndex::needs() const { return session_needs::database; }

const std::string& CmdRebuildFieldIndex::pattern() const { return _pattern; }
const cls_id& CmdRebuildFieldIndex::class_id() const { return _cls_id; }
const field_name& CmdRebuildFieldIndex::field() const { return _field_name; }

} // namespace trel
