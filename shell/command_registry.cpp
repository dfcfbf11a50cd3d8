#include "shell/command_registry.h"

#include <algorithm>
#include <stdexcept>

namespace orvane_admin {

void command_registry::add(std::unique_ptr<cmd> command)
{
    for (const auto& held : commands_)
        if (held->name() == command->name())
            throw std::logic_error("a second command named \"" + command->name() + "\"");
    const auto listed = std::find(command_order.begin(), command_order.end(), command->name());
    const std::size_t rank = listed != command_order.end()
                                 ? static_cast<std::size_t>(listed - command_order.begin())
                                 : command_order.size() + unlisted_++;
    const auto at = std::upper_bound(ranks_.begin(), ranks_.end(), rank);
    commands_.insert(commands_.begin() + (at - ranks_.begin()), std::move(command));
    ranks_.insert(at, rank);
}

} // namespace orvane_admin
