#pragma once
// How a command reports a failure it caught: the exception's class, with its
// namespace as the source names it, ": " and its message. Server exceptions
// that carry no text show their class id instead of an empty message.

#include <exception>
#include <string>

namespace orvane_admin {

std::string failure_text(const std::exception& failure);

} // namespace orvane_admin
