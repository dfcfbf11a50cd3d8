#pragma once
// Set operators over two set expressions: "set_union", "set_isect" and
// "set_diff". Evaluated within the type index of the enclosing select or
// count, through the two-argument execute.

#include "query/Expression.h"

namespace trel {

struct query_tree_access;

class SetComparison : public SetExpression {
public:
    static cls<SetComparison> kmv_class;
    static void kmv_class_init(cls<SetComparison>& c);

    SetComparison() = default;
    // Takes ownership of both.
    SetComparison(SetExpression* left, SetExpression* right);
    // Deletes the left operand, then the right one.
    ~SetComparison() override;

    using SetExpression::execute;
    // Evaluates the operands; each operator evaluates itself.
    virtual void execute(const DBConnectionIf& connection, TypeIndex& type_index);

    // The setters take ownership of the new operands and leave the old ones,
    // which are the caller's again.
    void left(SetExpression* left) { _left = left; }
    void right(SetExpression* right) { _right = right; }
    void set_args(SetExpression* left, SetExpression* right)
    {
        _left = left;
        _right = right;
    }
    SetExpression* left() const { return _left; }
    SetExpression* right() const { return _right; }

private:
    friend struct query_tree_access;

    SetExpression* _left = nullptr;
    SetExpression* _right = nullptr;
};

#define TREL_SET_OPERATOR(name)                                                                              \
    class name final : public SetComparison {                                                                \
    public:                                                                                                  \
        static cls<name> kmv_class;                                                                          \
        static void kmv_class_init(cls<name>& c) { c.base<SetComparison>(); }                                \
        name() = default;                                                                                    \
        name(SetExpression* left, SetExpression* right) : SetComparison(left, right) {}                      \
        ~name() override;                                                                                    \
        using SetComparison::execute;                                                                        \
        void execute(const DBConnectionIf& connection, TypeIndex& type_index) override;                      \
    }

TREL_SET_OPERATOR(SetUnion);
TREL_SET_OPERATOR(SetISect);
// set_diff(a, b): the ids of b that are not in a.
TREL_SET_OPERATOR(SetDiff);

#undef TREL_SET_OPERATOR

} // namespace trel
