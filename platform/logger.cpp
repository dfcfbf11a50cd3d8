#include "platform/logger.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>

#include <fmt/format.h>

namespace trel {

const logger::category logger::default_category("default");
const logger::level logger::debug("debug");
const logger::level logger::trace("trace");
const logger::level logger::info("info");
const logger::level logger::warning("warning");
const logger::level logger::error("error");
const logger::level logger::fatal("fatal");

logger::output::~output() = default;
logger::sink::~sink() = default;

struct logger::node {
    node* next = nullptr;
    const category* cat;
    const level* lvl;
    std::string text;
    std::thread::id thread;
    std::int64_t time_ns;
};

logger::logger() { start(); }

logger& logger::instance()
{
    // A function-local static is made once even when threads race to it, and
    // is destroyed at exit, which stops the flush thread after a last flush.
    static logger the_logger;
    return the_logger;
}

void logger::start()
{
    flush_thread_ = std::thread([this] { run(); });
}

void logger::run()
{
    using namespace std::chrono_literals;
    while (!stop_.load()) {
        bool wrote = false;
        try {
            wrote = flush_p();
        } catch (...) {
            // A failing output or sink must not end the flush thread.
        }
        if (!wrote)
            std::this_thread::sleep_for(10ms); // resumes after signals for the time left
    }
    try {
        flush_p();
    } catch (...) {
    }
}

logger::~logger()
{
    stop_.store(true);
    if (flush_thread_.joinable())
        flush_thread_.join();
    // Messages queued after the last flush are not written, only freed.
    node* n = pending_.exchange(nullptr);
    while (n) {
        node* next = n->next;
        delete n;
        n = next;
    }
}

void logger::new_msg(const category& cat, const level& lvl, const std::string& text)
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    auto* n = new node{nullptr,
                       &cat,
                       &lvl,
                       text,
                       std::this_thread::get_id(),
                       std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()};
    node* head = pending_.load();
    do {
        n->next = head;
    } while (!pending_.compare_exchange_weak(head, n));
    if (synchronous_.load())
        flush_p();
}

bool logger::flush_p()
{
    // The list is taken with the lock held, so a flush that took older
    // messages always writes them before a later flush writes newer ones.
    std::lock_guard lock(mutex_);
    node* head = pending_.exchange(nullptr);
    if (!head)
        return false;

    // The list is a stack: reverse it so the oldest message comes first.
    std::vector<std::unique_ptr<node>> messages;
    for (node* n = head; n; n = n->next)
        messages.emplace_back(n);
    std::reverse(messages.begin(), messages.end());

    for (const auto& m : messages) {
        for (sink* s : sinks_)
            s->message(*m->cat, *m->lvl, m->text, m->thread, m->time_ns);
        if (!category_passes(*m->cat))
            continue;
        const std::string line = format_line(*m->cat, *m->lvl, m->text, m->thread, m->time_ns);
        if (output_)
            output_->write(line);
        else
            std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return true;
}

bool logger::category_passes(const category& cat) const
{
    std::shared_lock lock(filter_mutex_);
    return category_filter_.empty() || category_filter_.count(&cat) > 0;
}

bool logger::wanted(const category& cat, const level& lvl) const
{
    std::shared_lock lock(filter_mutex_);
    return (level_filter_.empty() || level_filter_.count(&lvl) > 0) &&
           (category_filter_.empty() || category_filter_.count(&cat) > 0);
}

void logger::set_output(output* out)
{
    std::lock_guard lock(mutex_);
    output_ = out;
}

void logger::add_sink(sink* s)
{
    std::lock_guard lock(mutex_);
    sinks_.push_back(s);
}

void logger::remove_sink(sink* s)
{
    std::lock_guard lock(mutex_);
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), s), sinks_.end());
}

void logger::set_synchronous(bool on) { synchronous_.store(on); }

void logger::add_category_filter(const category& cat)
{
    std::unique_lock lock(filter_mutex_);
    category_filter_.insert(&cat);
}

void logger::add_level_filter(const level& lvl)
{
    std::unique_lock lock(filter_mutex_);
    level_filter_.insert(&lvl);
}

void logger::clear_filters()
{
    std::unique_lock lock(filter_mutex_);
    category_filter_.clear();
    level_filter_.clear();
}

std::string logger::format_line(const category& cat, const level& lvl, const std::string& text, std::thread::id thread,
                                std::int64_t time_ns)
{
    // Whole seconds rounded toward minus infinity, so the milliseconds are
    // never negative.
    std::int64_t seconds = time_ns / 1'000'000'000;
    std::int64_t rest = time_ns % 1'000'000'000;
    if (rest < 0) {
        --seconds;
        rest += 1'000'000'000;
    }
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d:%H%M%S", &local);

    // The stream form of a thread id: the number, or the standard text of an
    // id that names no thread.
    std::ostringstream id;
    id << thread;

    return fmt::format("{}.{:03}|{}|{}|{}|{}\n", stamp, rest / 1'000'000, id.str(), lvl.name(), cat.name(), text);
}

} // namespace trel
