#include "error/LogEntrySession.h"

#include "error/exception_text.h"

namespace trel {

std::string LogEntrySession::to_string() const
{
    if (!log())
        return {};
    // The reporting class by its C++ name: a log is read by people.
    const ref_base& session = _session;
    return line_head() + escaped(type_text(*_reporter)) + '|' + static_cast<std::string>(session.object_id()) + '|' +
           escaped(message());
}

} // namespace trel
