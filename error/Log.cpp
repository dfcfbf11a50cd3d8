/*
 * Fans each log entry out to the outputs registered with a category, one after another on the
 * calling thread. The static add and remove functions repeat a single change over the fixed list
 * of categories, so an output registered that way is shared by them all.
 */
#include "error/Log.h"

#include "error/LogEntry.h"
#include "error/LogOutput.h"

namespace trel {

cls<Log> Log::kmv_class{"trel::Log"};

void Log::kmv_class_init(cls<Log>& c)
{
    c.member(&Log::_name, "_name");
    c.member(&Log::_enabled, "_enabled");
    c.member(&Log::_output, "_output");
}

// Constructed in this order.
Log Log::trace{"trace"};
Log Log::info{"info"};
Log Log::database{"database"};
Log Log::detail{"detail"};
Log Log::warning{"warning"};
Log Log::error{"error"};

const std::vector<Log*>& Log::all()
{
    static const std::vector<Log*> categories{&trace, &info, &database, &detail, &warning, &error};
    return categories;
}

void Log::add_output_all(LogOutput* output)
{
    for (Log* log : all())
        log->add_output(output);
}

void Log::remove_output_all(LogOutput* output)
{
    for (Log* log : all())
        log->remove_output(output);
}

void Log::add_output(LogOutput* output)
{
    if (output)
        _output.insert(output);
}

void Log::remove_output(LogOutput* output) { _output.erase(output); }

void Log::operator()(const LogEntry& entry) const
{
    // Set before the loop, since an entry without a category renders as empty text.
    entry.set_log(this);
    for (LogOutput* output : _output)
        output->output(entry);
}

} // namespace trel
