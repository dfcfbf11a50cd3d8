/*
 * Reads the session time from a replaceable source shared by the whole process.
 */
#include "server/session_clock.h"

#include <atomic>
#include <ctime>

namespace trel::session_clock {

namespace {

std::atomic<source> current{nullptr};

} // namespace

std::int64_t now()
{
    // Loaded once, so a swap between test and call cannot yield a null call.
    const source s = current.load();
    return s ? s() : static_cast<std::int64_t>(std::time(nullptr));
}

source set_source(source s) { return current.exchange(s); }

} // namespace trel::session_clock
