/*
 * Request to change the options of existing indices, chosen by class and field or by a pattern.
 * The constructor used decides the form by what it leaves empty, and both forms carry the options.
 */
#include "protocol/indices/CmdModifyFieldIndex.h"

namespace trel {

cls<CmdModifyFieldIndex> CmdModifyFieldIndex::kmv_class{"trel::CmdModifyFieldIndex"};

void CmdModifyFieldIndex::kmv_class_init(cls<CmdModifyFieldIndex>& c)
{
    c.base<CmdSessionBase>();
    c.member(&CmdModifyFieldIndex::_pattern, "_pattern");
    c.member(&CmdModifyFieldIndex::_cls_id, "_cls_id");
    c.member(&CmdModifyFieldIndex::_field_name, "_field_name");
    // The options are merged into those an index already has, so the set need hold just the ones
    // to change.
    c.member(&CmdModifyFieldIndex::_options, "_options");
}

CmdModifyFieldIndex::CmdModifyFieldIndex() = default;
// The field may be empty here: the class id alone keeps the request out of the pattern form and
// addresses the type index.
CmdModifyFieldIndex::CmdModifyFieldIndex(const ref<DBSession>& session, const cls_id& type, const field_name& field, const option_set& options)
    : CmdSessionBase(session), _cls_id(type), _field_name(field), _options(options)
{
}
CmdModifyFieldIndex::CmdModifyFieldIndex(const ref<DBSession>& session, const std::string& pattern, const option_set& options)
    : CmdSessionBase(session), _pattern(pattern), _options(options)
{
}
CmdModifyFieldIndex::~CmdModifyFieldIndex() = default;

void CmdModifyFieldIndex::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
session_needs CmdModifyFieldIndex::needs() const { return session_needs::database; }

const std::string& CmdModifyFieldIndex::pattern() const { return _pattern; }
const cls_id& CmdModifyFieldIndex::class_id() const { return _cls_id; }
const field_name& CmdModifyFieldIndex::field() const { return _field_name; }
const option_set& CmdModifyFieldIndex::options() const { return _options; }

} // namespace trel
