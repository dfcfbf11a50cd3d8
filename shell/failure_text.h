#pragma once
// How a command reports a failure it caught: the exception's class, with its
// namespace as the source names it, ": " and its message. Server exceptions
// that carry no text say what they mean in words (their class id when the
// shell knows no words for them); a request the server stopped because the
// user interrupted it is "Interrupted.".

#include <exception>
#include <string>

namespace orvane_admin {

std::string failure_text(const std::exception& failure);

} // namespace orvane_admin
