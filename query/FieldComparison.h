#pragma once
// Comparisons of a field with a value or a set: the operators of
// "eq(field, value)", "in(field, set)", "in_seq(field, {...})" and the others.
// Evaluated within the type index of the enclosing select or count, through
// the two-argument execute.

#include "query/Expression.h"
#include "query/SequenceExpression.h"

namespace trel {

struct query_tree_access;

class FieldComparison : public SetExpression {
public:
    static cls<FieldComparison> kmv_class;
    static void kmv_class_init(cls<FieldComparison>& c);

    FieldComparison() = default;
    // Takes ownership of both.
    FieldComparison(FieldExpression* left, Expression* right);
    // Deletes the left operand, then the right one.
    ~FieldComparison() override;

    using SetExpression::execute;
    // Evaluates the operands; each operator evaluates itself.
    virtual void execute(const DBConnectionIf& connection, TypeIndex& type_index);

    // The setters take ownership of the new operands and leave the old ones,
    // which are the caller's again.
    void left(FieldExpression* left) { _left = left; }
    void right(Expression* right) { _right = right; }
    void set_args(FieldExpression* left, Expression* right)
    {
        _left = left;
        _right = right;
    }
    FieldExpression* left() const { return _left; }
    Expression* right() const { return _right; }

private:
    friend struct query_tree_access;

    FieldExpression* _left = nullptr;
    Expression* _right = nullptr;
};

// One operator: its class, the class of its right operand.
#define TREL_FIELD_OPERATOR(name, right_type)                                                                \
    class name final : public FieldComparison {                                                              \
    public:                                                                                                  \
        static cls<name> kmv_class;                                                                          \
        static void kmv_class_init(cls<name>& c) { c.base<FieldComparison>(); }                              \
        name() = default;                                                                                    \
        name(FieldExpression* left, right_type* right) : FieldComparison(left, right) {}                     \
        ~name() override;                                                                                    \
        using FieldComparison::execute;                                                                      \
        void execute(const DBConnectionIf& connection, TypeIndex& type_index) override;                      \
    }

// "eq", "neq", "lt", "gt", "lte", "gte": a range of the field's index.
TREL_FIELD_OPERATOR(Equals, ValueExpression);
TREL_FIELD_OPERATOR(NotEquals, ValueExpression);
TREL_FIELD_OPERATOR(LowerThan, ValueExpression);
TREL_FIELD_OPERATOR(GreaterThan, ValueExpression);
TREL_FIELD_OPERATOR(LowerThanEquals, ValueExpression);
TREL_FIELD_OPERATOR(GreaterThanEquals, ValueExpression);
// "match": the value as a regular expression matching a whole text.
TREL_FIELD_OPERATOR(Match, ValueExpression);
// "in", "not_in", "any_in", "all_in", "noitemsin": the field's ids against
// the set's.
TREL_FIELD_OPERATOR(In, SetExpression);
TREL_FIELD_OPERATOR(NotIn, SetExpression);
TREL_FIELD_OPERATOR(AnyItemsIn, SetExpression);
TREL_FIELD_OPERATOR(AllItemsIn, SetExpression);
TREL_FIELD_OPERATOR(NoItemsIn, SetExpression);
// "in_seq": the field against a literal set.
TREL_FIELD_OPERATOR(InSequence, SequenceExpression);

#undef TREL_FIELD_OPERATOR

} // namespace trel
