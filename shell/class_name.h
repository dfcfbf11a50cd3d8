#pragma once
// The readable class name of a run-time type, with its namespaces
// ("orvane_admin::exception_value_required"), for messages and help.

#include <string>
#include <typeinfo>

namespace orvane_admin {

std::string class_name(const std::type_info& type);

} // namespace orvane_admin
