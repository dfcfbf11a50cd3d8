#pragma once
// A process-wide logger whose producers never wait for output: a message is
// copied into a node and pushed onto a lock-free stack; a background thread
// takes the stack over, writes one line per message and hands each message to
// the registered sinks. Separate from the category logs of the error model;
// the process helper reports through it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace trel {

class logger {
public:
    class category {
    public:
        explicit category(std::string name) : name_(std::move(name)) {}
        category(const category&) = delete;
        category& operator=(const category&) = delete;
        const std::string& name() const { return name_; }

    private:
        std::string name_;
    };

    // Levels are told apart by identity, not by rank.
    class level {
    public:
        explicit level(std::string name) : name_(std::move(name)) {}
        level(const level&) = delete;
        level& operator=(const level&) = delete;
        const std::string& name() const { return name_; }

    private:
        std::string name_;
    };

    static const category default_category; // "default"
    static const level debug, trace, info, warning, error, fatal;

    // Receives each formatted line (with its newline) in place of standard output.
    class output {
    public:
        virtual ~output();
        virtual void write(const std::string& line) = 0;
    };

    // Receives every message, filtered or not.
    class sink {
    public:
        virtual ~sink();
        virtual void message(const category& cat, const level& lvl, const std::string& text, std::thread::id thread,
                             std::int64_t time_ns) = 0;
    };

    // The single logger, made on first use; its flush thread runs from then
    // until process exit, when a last flush writes what is still pending.
    static logger& instance();

    // Queues a message stamped with the calling thread and the system time.
    void new_msg(const category& cat, const level& lvl, const std::string& text);

    // Writes every pending message; true when there was at least one. On
    // return, every message queued before the call has been written.
    bool flush_p();

    // Whether a message of this category and level passes the filters (an
    // empty filter passes everything). Callers check before they log.
    bool wanted(const category& cat, const level& lvl) const;

    // Settings. The programs keep the defaults: no sink, standard output,
    // asynchronous, no filtering. Objects given here are not owned and must
    // outlive their registration.
    void set_output(output* out);
    void add_sink(sink* s);
    void remove_sink(sink* s);
    void set_synchronous(bool on);
    void add_category_filter(const category& cat);
    void add_level_filter(const level& lvl);
    void clear_filters();

    // One line as written: local time "%Y%m%d:%H%M%S", ".", milliseconds in
    // three digits, then "|" thread "|" level "|" category "|" text, newline.
    static std::string format_line(const category& cat, const level& lvl, const std::string& text,
                                   std::thread::id thread, std::int64_t time_ns);

    ~logger();
    logger(const logger&) = delete;
    logger& operator=(const logger&) = delete;

private:
    struct node;

    logger();
    void start();
    void run();
    bool category_passes(const category& cat) const;

    output* output_ = nullptr;
    std::atomic<node*> pending_{nullptr};
    std::atomic<bool> stop_{false};
    std::thread flush_thread_;
    mutable std::shared_mutex filter_mutex_; // guards both filters
    std::unordered_set<const category*> category_filter_;
    std::set<const level*> level_filter_;
    std::atomic<bool> synchronous_{false};
    std::vector<sink*> sinks_;
    std::mutex mutex_; // serialises flushes; guards output_ and sinks_
};

} // namespace trel
