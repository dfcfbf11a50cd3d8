#pragma once
// Every object of a class: the root of "select<C>()" and "erase<C>()".

#include <cstdint>
#include <limits>

#include "query/Expression.h"

namespace trel {

struct query_tree_access;

class SelectAll : public SetExpression {
public:
    // A limit that takes every id.
    static constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

    static cls<SelectAll> kmv_class;
    static void kmv_class_init(cls<SelectAll>& c);

    // An empty class id, no limit, no offset; a reader fills them.
    SelectAll() = default;
    SelectAll(const cls_id& cls, unsigned long limit, unsigned long offset);
    ~SelectAll() override;

    using SetExpression::execute;
    void execute(const DBConnectionIf& connection) override;

    // The ids at the positions offset up to, not including, offset + limit of
    // the result. Both come from the wire: positions past the end of the
    // result are taken as its end.
    const_iterator lower_bound() const override;
    const_iterator upper_bound() const override;

    const cls_id& clsid() const { return _cls_id; }
    std::uint64_t limit() const { return _limit; }
    std::uint64_t offset() const { return _offset; }

private:
    // Declared in layout order, which is the order on the wire.
    cls_id _cls_id;
    std::uint64_t _limit = no_limit;
    std::uint64_t _offset = 0;
};

// Evaluated exactly as a SelectAll; the request deletes what it yields.
class EraseAll : public SelectAll {
public:
    static cls<EraseAll> kmv_class;
    static void kmv_class_init(cls<EraseAll>& c) { c.base<SelectAll>(); }

    EraseAll() = default;
    // No limit, no offset.
    explicit EraseAll(const cls_id& cls);
    ~EraseAll() override;
};

} // namespace trel
