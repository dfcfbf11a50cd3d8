#pragma once
// Deletes the objects a set expression selects, in one transaction, and
// answers their number in a ResponseCount. The request owns the expression
// tree, which travels in its library.

#include "protocol/objects/CmdDeleteBase.h"

namespace trel {

class SetExpression;

class CmdDeleteObjects : public CmdDeleteBase {
public:
    static cls<CmdDeleteObjects> kmv_class; // "trel::CmdDeleteObjects"
    static void kmv_class_init(cls<CmdDeleteObjects>& c);

    // No expression.
    CmdDeleteObjects();
    // Takes the expression over.
    CmdDeleteObjects(const ref<DBSession>& session, SetExpression* expression);
    // Deletes the expression.
    ~CmdDeleteObjects() override;

    void execute(const DBConnectionIf& connection) override;

    SetExpression* expression() const { return _expression; }
    // Checks a tree that came from outside (check_query_tree): a tree that
    // fails is freed and the request holds none.
    void check_expression();

private:
    // Reflected; may be null.
    SetExpression* _expression = nullptr;
};

} // namespace trel
