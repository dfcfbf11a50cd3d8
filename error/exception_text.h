#pragma once
// What printers and messages show of an exception. Many server exceptions
// carry no text (the class alone tells the failure), so an empty what() is
// replaced by words saying what the failure means; a class name is never
// shown.

#include <exception>
#include <string>
#include <typeinfo>

namespace trel {

std::string exception_text(const std::exception& e);

// The qualified C++ name of a type ("trel::DBConnection"), never the
// platform's encoded form of it.
std::string type_text(const std::type_info& type);

} // namespace trel
