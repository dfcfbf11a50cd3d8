/*
 * Adds the return type to the object request and registers both classes, then hands execution to
 * the inherited execute_with.
 */
#include "protocol/queries/CmdSelectBase.h"

namespace trel {

// This unit registers the request, then the code it carries.
cls<CmdSelectBase> CmdSelectBase::kmv_class{"trel::CmdSelectBase"};
cls<ReturnType> ReturnType::kmv_class{"trel::ReturnType"};

void ReturnType::kmv_class_init(cls<ReturnType>& c) { c.member(&ReturnType::_type, "_type"); }

void CmdSelectBase::kmv_class_init(cls<CmdSelectBase>& c)
{
    c.base<CmdRequestObjectBase>();
    c.member(&CmdSelectBase::_return_type, "_return_type");
}

CmdSelectBase::CmdSelectBase() = default;
CmdSelectBase::CmdSelectBase(const ref<DBSession>& session, const ReturnType& type, fetch_options options)
    : CmdRequestObjectBase(session, options), _return_type(type)
{
}
CmdSelectBase::~CmdSelectBase() = default;

// Names the descriptor of CmdSelectBase and not that of the object's own class, so a derived
// request that does not override execute runs under this one.
void CmdSelectBase::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
