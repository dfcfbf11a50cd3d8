#pragma once
// The number of objects of a class, or of those a set expression selects:
// "count<C>()" and "count<C>(set)", as a query root or as the value of a
// comparison.

#include <cstdint>

#include "query/Expression.h"

namespace trel {

struct query_tree_access;

class CountAll : public ValueExpression {
public:
    static cls<CountAll> kmv_class;
    static void kmv_class_init(cls<CountAll>& c);

    CountAll() = default;
    explicit CountAll(const cls_id& cls);
    ~CountAll() override;

    using ValueExpression::execute;
    void execute(const DBConnectionIf& connection) override;
    // The count, an unsigned 64-bit number held by this node.
    obj_ref value() const override;

    const cls_id& clsid() const { return _cls_id; }
    std::uint64_t found_count() const { return _found_count; }
    void found_count(std::uint64_t n) { _found_count = n; }

private:
    cls_id _cls_id;
    // Written by evaluation; never sent.
    std::uint64_t _found_count = 0;
};

class Count : public ValueExpression {
public:
    static cls<Count> kmv_class;
    static void kmv_class_init(cls<Count>& c);

    Count() = default;
    // Takes ownership of the expression.
    Count(const cls_id& cls, SetExpression* expression);
    // Deletes the expression.
    ~Count() override;

    using ValueExpression::execute;
    void execute(const DBConnectionIf& connection) override;
    // The count, an unsigned 64-bit number held by this node.
    obj_ref value() const override;

    const cls_id& clsid() const { return _cls_id; }
    SetExpression* expression() const { return _expression; }
    std::uint64_t found_count() const { return _found_count; }
    void found_count(std::uint64_t n) { _found_count = n; }

private:
    friend struct query_tree_access;

    cls_id _cls_id;
    SetExpression* _expression = nullptr;
    // Written by evaluation; never sent.
    std::uint64_t _found_count = 0;
};

} // namespace trel
