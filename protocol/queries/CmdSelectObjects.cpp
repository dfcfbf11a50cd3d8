/*
 * Holds the query request, which owns one expression tree from construction or receipt until its
 * destructor. Both kinds of query share the single _expression pointer; the constructor chosen
 * decides the return type.
 */
#include "protocol/queries/CmdSelectObjects.h"

#include "query/Expression.h"
#include "query/query_tree.h"

namespace trel {

cls<CmdSelectObjects> CmdSelectObjects::kmv_class{"trel::CmdSelectObjects"};

void CmdSelectObjects::kmv_class_init(cls<CmdSelectObjects>& c)
{
    c.base<CmdSelectBase>();
    c.member(&CmdSelectObjects::_expression, "_expression");
}

CmdSelectObjects::CmdSelectObjects() = default;

CmdSelectObjects::CmdSelectObjects(const ref<DBSession>& session, ReturnType type, SetExpression* expression,
                                   fetch_options options)
    : CmdSelectBase(session, type, options), _expression(expression)
{
}

// The caller has no choice of form or options here, since a count is answered by a number and
// fetches no objects.
CmdSelectObjects::CmdSelectObjects(const ref<DBSession>& session, ValueExpression* expression)
    : CmdSelectBase(session, ReturnType::Count(), fetch_options()), _expression(expression)
{
}

// Needs the full Expression type from the include above, as the header only declares it. Deleting
// null, when there is no expression, does nothing.
CmdSelectObjects::~CmdSelectObjects() { delete _expression; }

void CmdSelectObjects::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

void CmdSelectObjects::check_expression() { check_query_tree(_expression); }

} // namespace trel
