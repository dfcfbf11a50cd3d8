/*
 * Supplies the base output, which accepts an entry and discards it.
 */
#include "error/LogOutput.h"

namespace trel {

cls<LogOutput> LogOutput::kmv_class{"trel::LogOutput"};

LogOutput::~LogOutput() = default;

void LogOutput::output(const LogEntry&) {}

} // namespace trel
