#pragma once
// A trace entry made from a format and its arguments. The text is made only
// when tracing is on: some traces lie on the path of every committed object.

#include <utility>

#include <fmt/format.h>

#include "error/Log.h"
#include "error/LogEntry.h"

namespace trel {

template <class... Args>
void log_trace(fmt::format_string<Args...> text, Args&&... args)
{
    if (Log::trace.active())
        Log::trace(LogEntry(fmt::format(text, std::forward<Args>(args)...)));
}

} // namespace trel
