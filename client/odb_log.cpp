// Log receivers of applications: every category of the process writes its
// entries to the log_sink objects attached with odb::add_log.

#include <map>
#include <memory>
#include <mutex>

#include "client/odb.h"
#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutput.h"

namespace trel {

// Hands each entry to one application sink, which it does not own.
class LogOutputSink : public LogOutput {
public:
    explicit LogOutputSink(log_sink* sink) : _sink(sink) {}
    void output(const LogEntry& entry) override
    {
        _sink->log(static_cast<long>(entry.timestamp()), entry.log() ? entry.log()->name() : std::string(),
                   entry.message());
    }

private:
    log_sink* _sink;
};

namespace {

// The outputs made for the attached sinks, one per sink.
struct attached_sinks {
    std::mutex mutex;
    std::map<log_sink*, std::unique_ptr<LogOutputSink>> outputs;
};

attached_sinks& attached()
{
    // Never destroyed: a sink still attached at exit stays valid for the
    // categories that hold it.
    static attached_sinks* sinks = new attached_sinks;
    return *sinks;
}

} // namespace

void odb::add_log(log_sink* sink)
{
    if (!sink)
        return;
    attached_sinks& a = attached();
    std::lock_guard lock(a.mutex);
    auto [it, added] = a.outputs.try_emplace(sink);
    if (!added)
        return;
    it->second = std::make_unique<LogOutputSink>(sink);
    Log::add_output_all(it->second.get());
}

void odb::remove_log(log_sink* sink)
{
    attached_sinks& a = attached();
    std::lock_guard lock(a.mutex);
    const auto it = a.outputs.find(sink);
    if (it == a.outputs.end())
        return;
    Log::remove_output_all(it->second.get());
    a.outputs.erase(it);
}

} // namespace trel
