#pragma once
// The objects of a class that a filter selects: the root of
// "select<C>(filter)" and "erase<C>(filter)".

#include <cstdint>

#include "query/SelectAll.h"

namespace trel {

struct query_tree_access;

class Select : public SetExpression {
public:
    static cls<Select> kmv_class;
    static void kmv_class_init(cls<Select>& c);

    // An empty class id and no filter; a reader fills them.
    Select() = default;
    // Takes ownership of the filter: a field comparison, a set comparison or
    // another set expression.
    Select(const cls_id& cls, SetExpression* filter, unsigned long limit, unsigned long offset);
    // Deletes the filter.
    ~Select() override;

    using SetExpression::execute;
    void execute(const DBConnectionIf& connection) override;

    // The range of the filter, whatever the limit and offset; empty without
    // a filter.
    const_iterator lower_bound() const override;
    const_iterator upper_bound() const override;

    const cls_id& clsid() const { return _cls_id; }
    std::uint64_t limit() const { return _limit; }
    std::uint64_t offset() const { return _offset; }
    SetExpression* filter() const { return _field_comparison; }

private:
    friend struct query_tree_access;

    // Declared in layout order: the filter lies after limit and offset, so a
    // Select travels as _cls_id, _limit, _offset, _field_comparison although
    // it declares the filter second.
    cls_id _cls_id;
    std::uint64_t _limit = SelectAll::no_limit;
    std::uint64_t _offset = 0;
    SetExpression* _field_comparison = nullptr;
};

// Evaluated exactly as a Select; the request deletes what it yields.
class Erase : public Select {
public:
    static cls<Erase> kmv_class;
    static void kmv_class_init(cls<Erase>& c) { c.base<Select>(); }

    Erase() = default;
    // No limit, no offset; takes ownership of the filter.
    Erase(const cls_id& cls, SetExpression* filter);
    ~Erase() override;
};

} // namespace trel
