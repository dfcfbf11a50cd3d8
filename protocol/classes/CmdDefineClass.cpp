/*
 * Defines the request that carries a class's serializer id, class id and type descriptions. Two
 * constructors differ in where the descriptions come from: built from a compiled class, or copied
 * from an existing set.
 */
#include "protocol/classes/CmdDefineClass.h"

#include "rfx/types/type_desc_class.h"
#include "srl/bin/nodes/srl_bin_node_class.h"

namespace trel {

cls<CmdDefineClass> CmdDefineClass::kmv_class{"trel::CmdDefineClass"};

void CmdDefineClass::kmv_class_init(cls<CmdDefineClass>& c)
{
    c.base<CmdSessionBase>();
    // The order of registration is the order of travel, so both ends must agree on it.
    c.member(&CmdDefineClass::_srl_id, "_srl_id");
    c.member(&CmdDefineClass::_cls_id, "_cls_id");
    c.member(&CmdDefineClass::_cls_desc, "_cls_desc");
}

CmdDefineClass::CmdDefineClass() = default;
// The serializer is dereferenced at once and must not be null. Its two ids are stored, not the
// pointer, so the request does not depend on it afterwards.
CmdDefineClass::CmdDefineClass(const ref<DBSession>& session, const srl_bin_node_class* serializer,
                               const cls_class_base& type)
    : CmdSessionBase(session), _srl_id(serializer->id()), _cls_id(serializer->class_id()),
      _cls_desc(type_desc_class::create_type_desc_set_for_class(type))
{
}
// Here too the serializer must not be null.
CmdDefineClass::CmdDefineClass(const ref<DBSession>& session, const srl_bin_node_class* serializer,
                               const type_desc_set& set)
    : CmdSessionBase(session), _srl_id(serializer->id()), _cls_id(serializer->class_id()), _cls_desc(set)
{
}
CmdDefineClass::~CmdDefineClass() = default;

void CmdDefineClass::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
session_needs CmdDefineClass::needs() const { return session_needs::database; }

const srl_id& CmdDefineClass::serializer_id() const { return _srl_id; }
const cls_id& CmdDefineClass::class_id() const { return _cls_id; }
const type_desc_set& CmdDefineClass::descriptions() const { return _cls_desc; }

} // namespace trel
