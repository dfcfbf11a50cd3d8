/*
 * Request to delete what a query selects, owning the expression tree. It overrides execute but
 * inherits enter and exit, so those two still reach the handler of CmdDeleteBase.
 */
#include "protocol/objects/CmdDeleteObjects.h"

#include "query/Expression.h"
#include "query/query_tree.h"

namespace trel {

cls<CmdDeleteObjects> CmdDeleteObjects::kmv_class{"trel::CmdDeleteObjects"};

void CmdDeleteObjects::kmv_class_init(cls<CmdDeleteObjects>& c)
{
    c.base<CmdDeleteBase>();
    c.member(&CmdDeleteObjects::_expression, "_expression");
}

CmdDeleteObjects::CmdDeleteObjects() = default;
CmdDeleteObjects::CmdDeleteObjects(const ref<DBSession>& session, SetExpression* expression)
    : CmdDeleteBase(session), _expression(expression)
{
}
CmdDeleteObjects::~CmdDeleteObjects() { delete _expression; }

void CmdDeleteObjects::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

void CmdDeleteObjects::check_expression()
{
    Expression* root = _expression;
    // The member lets go before the check, because a failing tree is freed there and the
    // destructor would otherwise delete it again.
    _expression = nullptr;
    check_query_tree(root);
    _expression = static_cast<SetExpression*>(root);
}

} // namespace trel
