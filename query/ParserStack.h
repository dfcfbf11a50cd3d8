#pragma once
// The query parser's stack of the expressions built so far, with rollback
// points: a grammar rule that fails destroys what it pushed.

#include <cstdint>
#include <vector>

#include "query/Expression.h"

namespace trel {

class ParserStack {
public:
    ParserStack() = default;
    ParserStack(const ParserStack&) = delete;
    ParserStack& operator=(const ParserStack&) = delete;
    // Destroys whatever is still on the stack.
    ~ParserStack();

    // Takes ownership.
    void push(Expression* e) { _items.push_back(e); }
    // The top, when it is a T: removed, and the caller's from then on. Null
    // when the stack is empty or the top is of another class, which then
    // stays on the stack.
    template <class T>
    T* pop()
    {
        if (_items.empty())
            return nullptr;
        T* t = dynamic_cast<T*>(_items.back());
        if (t)
            _items.pop_back();
        return t;
    }
    // The top, still owned by the stack; null when empty.
    Expression* top() const { return _items.empty() ? nullptr : _items.back(); }
    bool empty() const { return _items.empty(); }
    std::uint64_t size() const { return _items.size(); }

    // Saves the size; rmpoint drops the saved size, backstep destroys what
    // lies above it and drops it.
    void breakpoint() { _breakpoints.push_back(_items.size()); }
    void rmpoint();
    void backstep();
    // Destroys every expression and forgets every breakpoint.
    void clear();

private:
    std::vector<Expression*> _items;
    std::vector<std::uint64_t> _breakpoints;
};

} // namespace trel
