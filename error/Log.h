#pragma once
// A log category: a name, an on/off switch and the outputs its entries go
// to. The server logs through the six static categories. Callers test
// active() before they build a message, so a report nobody sees costs one
// test:
//
//     if (Log::info.active())
//         Log::info(LogEntry(fmt::format("Opened {}", name)));
//
// A category does not own its outputs; an output must be removed from every
// category before it is destroyed.

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "rfx/descriptors/cls.h"

namespace trel {

class LogEntry;
class LogOutput;

class Log {
public:
    static cls<Log> kmv_class; // "trel::Log"
    static void kmv_class_init(cls<Log>& c);

    // Constructed before main in this order; enabled and without outputs.
    static Log trace;
    static Log info;
    static Log database;
    static Log detail;
    static Log warning;
    static Log error;

    // The six categories in the order above.
    static const std::vector<Log*>& all();
    static void add_output_all(LogOutput* output);
    static void remove_output_all(LogOutput* output);

    // Enabled, no name, no outputs.
    Log() = default;
    explicit Log(const std::string& name) : _name(name) {}

    std::string name() const { return _name; }

    // The switch is changed while other threads log: it is read and written
    // atomically, relaxed, which costs a plain load on the read path.
    bool enabled() const { return std::atomic_ref<bool>(_enabled).load(std::memory_order_relaxed); }
    void enabled(bool on) { std::atomic_ref<bool>(_enabled).store(on, std::memory_order_relaxed); }

    // Enabled and with at least one output. The outputs are set up before
    // the threads that log start and are not changed while they run.
    bool active() const { return enabled() && !_output.empty(); }

    // The same output added twice is kept once; a null output is not added;
    // removing an output that is not there changes nothing.
    void add_output(LogOutput* output);
    void remove_output(LogOutput* output);

    // Records this category in the entry and hands it to every output once.
    // The switch is not tested here: callers test active() first.
    void operator()(const LogEntry& entry) const;

private:
    // Declared in the order in which they are reflected.
    std::string _name;
    mutable bool _enabled = true;
    std::set<LogOutput*> _output;
};

} // namespace trel
