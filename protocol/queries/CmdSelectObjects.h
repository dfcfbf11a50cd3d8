#pragma once
// A query: a set expression, answered by the first batch of its result in
// the form the return type asks, or a count expression, answered by a
// ResponseCount. The request owns the expression tree, which travels in its
// library.

#include "protocol/queries/CmdSelectBase.h"

namespace trel {

class Expression;
class SetExpression;
class ValueExpression;

class CmdSelectObjects : public CmdSelectBase {
public:
    static cls<CmdSelectObjects> kmv_class; // "trel::CmdSelectObjects"
    static void kmv_class_init(cls<CmdSelectObjects>& c);

    // No expression.
    CmdSelectObjects();
    // A selection; takes the expression over.
    CmdSelectObjects(const ref<DBSession>& session, ReturnType type, SetExpression* expression, fetch_options options);
    // A count; return type Count, options 0; takes the expression over.
    CmdSelectObjects(const ref<DBSession>& session, ValueExpression* expression);
    // Deletes the expression.
    ~CmdSelectObjects() override;

    void execute(const DBConnectionIf& connection) override;

    Expression* expression() const { return _expression; }
    // Checks a tree that came from outside (check_query_tree): a tree that
    // fails is freed and the request holds none.
    void check_expression();

private:
    // Reflected; may be null.
    Expression* _expression = nullptr;
};

} // namespace trel
