/*
 * Keeps the descriptions in a function-local static map that add() and find() reach under one
 * mutex; find() returns a copy.
 */
#include "platform/streamtools/error_desc.h"

#include <mutex>

namespace streamtools {

namespace {
std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}
} // namespace

std::map<int, error_desc>& error_desc::all() {
    static std::map<int, error_desc> descriptions;
    return descriptions;
}

void error_desc::add(const error_desc& description) {
    std::lock_guard lock(registry_mutex());
    all().insert_or_assign(description.code(), description);
}

std::optional<error_desc> error_desc::find(int code) {
    std::lock_guard lock(registry_mutex());
    auto& map = all();
    // init() runs with the mutex held, so it must fill all() directly; calling add() from it would
    // lock twice.
    if (map.empty())
        init();
    auto it = map.find(code);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

void error_desc::init() {}

} // namespace streamtools
