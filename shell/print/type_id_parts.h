#pragma once
// The pieces of a container's portable type id that the class printers
// translate: the argument of "trel::sequence<X>" or "trel::ref<X>", the key
// and value of "trel::map<K, V>", and the pointed-to id of "X*".

#include <optional>
#include <string>
#include <utility>

namespace orvane_admin {

// X of "<prefix><X>", when the id has that shape.
std::optional<std::string> template_argument(const std::string& type_id, const std::string& prefix);
// K and V of "<prefix><K, V>" (split at the comma outside brackets, blanks
// around each removed), when the id has that shape.
std::optional<std::pair<std::string, std::string>> template_arguments(const std::string& type_id,
                                                                      const std::string& prefix);
// X of "X*"; none when the id is no pointer.
std::optional<std::string> pointee(const std::string& type_id);

} // namespace orvane_admin
