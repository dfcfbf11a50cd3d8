/*
 * Frees the expressions a failed grammar rule leaves behind, by cutting the stack back to the size
 * saved last.
 */
#include "query/ParserStack.h"

#include <stdexcept>

namespace trel {

ParserStack::~ParserStack() { clear(); }

void ParserStack::rmpoint()
{
    if (_breakpoints.empty())
        throw std::logic_error("ParserStack::rmpoint without breakpoint");
    _breakpoints.pop_back();
}

void ParserStack::backstep()
{
    if (_breakpoints.empty())
        throw std::logic_error("ParserStack::backstep without breakpoint");
    const std::uint64_t size = _breakpoints.back();
    _breakpoints.pop_back();
    // With 2 saved and 5 items, the top three go; with 2 items or fewer, none does.
    while (_items.size() > size) {
        delete _items.back();
        _items.pop_back();
    }
}

void ParserStack::clear()
{
    while (!_items.empty()) {
        delete _items.back();
        _items.pop_back();
    }
    _breakpoints.clear();
}

} // namespace trel
