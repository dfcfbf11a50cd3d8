/*
 * Request to delete field indices, in two forms told apart by which members are empty. Each
 * constructor fills one form and leaves the other's members at their defaults.
 */
#include "protocol/indices/CmdDeleteFieldIndex.h"

namespace trel {

cls<CmdDeleteFieldIndex> CmdDeleteFieldIndex::kmv_class{"trel::CmdDeleteFieldIndex"};

void CmdDeleteFieldIndex::kmv_class_init(cls<CmdDeleteFieldIndex>& c)
{
    c.base<CmdSessionBase>();
    c.member(&CmdDeleteFieldIndex::_pattern, "_pattern");
    c.member(&CmdDeleteFieldIndex::_cls_id, "_cls_id");
    c.member(&CmdDeleteFieldIndex::_field_name, "_field_name");
}

CmdDeleteFieldIndex::CmdDeleteFieldIndex() = default;
CmdDeleteFieldIndex::CmdDeleteFieldIndex(const ref<DBSession>& session, const cls_id& type, const field_name& field)
    : CmdSessionBase(session), _cls_id(type), _field_name(field)
{
}
// Class and field stay empty, which is the condition for using the pattern. The match covers the
// whole name: the pattern abc selects an index named abc but not one named abcd.
CmdDeleteFieldIndex::CmdDeleteFieldIndex(const ref<DBSession>& session, const std::string& pattern)
    : CmdSessionBase(session), _pattern(pattern)
{
}
CmdDeleteFieldIndex::~CmdDeleteFieldIndex() = default;

void CmdDeleteFieldIndex::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
session_needs CmdDeleteFieldIndex::needs() const { return session_needs::database; }

const std::string& CmdDeleteFieldIndex::pattern() const { return _pattern; }
const cls_id& CmdDeleteFieldIndex::class_id() const { return _cls_id; }
const field_name& CmdDeleteFieldIndex::field() const { return _field_name; }

} // namespace trel
