#include "error/LogEntrySession.h"

namespace trel {

std::string LogEntrySession::to_string() const
{
    if (!log())
        return {};
    // The implementation's name may carry a leading '*' for types of
    // internal linkage; the line never shows it.
    const char* type = _reporter->name();
    if (*type == '*')
        ++type;
    const ref_base& session = _session;
    return line_head() + escaped(type) + '|' + static_cast<std::string>(session.object_id()) + '|' + escaped(message());
}

} // namespace trel
