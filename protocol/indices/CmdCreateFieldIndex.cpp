/*
 * Request for a new field index. Reflection carries the class id, field name and options, and
 * execute passes the request to the handler registered under kmv_class, which does the work.
 */
#include "protocol/indices/CmdCreateFieldIndex.h"

namespace trel {

cls<CmdCreateFieldIndex> CmdCreateFieldIndex::kmv_class{"trel::CmdCreateFieldIndex"};

void CmdCreateFieldIndex::kmv_class_init(cls<CmdCreateFieldIndex>& c)
{
    c.base<CmdSessionBase>();
    // The order of these calls is the order in which the members travel. _index_type is absent, so
    // a kind set by the sender does not reach the reader.
    c.member(&CmdCreateFieldIndex::_cls_id, "_cls_id");
    c.member(&CmdCreateFieldIndex::_field_name, "_field_name");
    c.member(&CmdCreateFieldIndex::_options, "_options");
}

CmdCreateFieldIndex::CmdCreateFieldIndex() = default;
CmdCreateFieldIndex::CmdCreateFieldIndex(const ref<DBSession>& session, const cls_id& type, const field_name& field,
                                         const option_set& options)
    : CmdSessionBase(session), _cls_id(type), _field_name(field), _options(options)
{
}
CmdCreateFieldIndex::CmdCreateFieldIndex(const ref<DBSession>& session, const cls_id& type, const field_name& field,
                                         index_type kind, const option_set& options)
    : CmdSessionBase(session), _cls_id(type), _field_name(field), _index_type(kind), _options(options)
{
}
CmdCreateFieldIndex::~CmdCreateFieldIndex() = default;

// Names this class rather than the object's own type, so a subclass that does not override execute
// still reaches this class's handler.
void CmdCreateFieldIndex::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
session_needs CmdCreateFieldIndex::needs() const { return session_needs::database; }

const cls_id& CmdCreateFieldIndex::class_id() const { return _cls_id; }
const field_name& CmdCreateFieldIndex::field() const { return _field_name; }
const option_set& CmdCreateFieldIndex::options() const { return _options; }

} // namespace trel
