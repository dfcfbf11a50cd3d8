/*
 * Keeps a per-thread chain of stop tests, of which check asks only the innermost.
 */
#include "store/open_stop.h"

#include "error/server_exceptions.h"

namespace trel {

namespace {

thread_local store_open_stop* current_scope = nullptr;

} // namespace

store_open_stop::store_open_stop(std::function<bool()> stop) : _stop(std::move(stop)), _previous(current_scope)
{
    current_scope = this;
}

// Puts the enclosing scope back, so scopes must end in reverse order on the thread that made them.
store_open_stop::~store_open_stop() { current_scope = _previous; }

void store_open_stop::check()
{
    if (current_scope && current_scope->_stop && current_scope->_stop())
        throw exception_operation_cancelled();
}

} // namespace trel
