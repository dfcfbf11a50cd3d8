#pragma once
// The pieces of a container's portable type id that the class printers
// translate: the argument of "trel::sequence<X>" or "trel::ref<X>", the key
// and value of "trel::map<K, V>", and the pointed-to id of "X*" and of
// "std::unique_ptr<X >".

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane_admin {

// X of "<prefix><X>", when the id has that shape.
std::optional<std::string> template_argument(const std::string& type_id, const std::string& prefix);
// K and V of "<prefix><K, V>" (split at the comma outside brackets, blanks
// around each removed), when the id has that shape.
std::optional<std::pair<std::string, std::string>> template_arguments(const std::string& type_id,
                                                                      const std::string& prefix);
// The item id and the length of "trel::array<X, N>", when the id has that
// shape.
std::optional<std::pair<std::string, std::uint64_t>> fixed_array(const std::string& type_id);
// X of "X*"; none when the id is no pointer.
std::optional<std::string> pointee(const std::string& type_id);
// X of "std::unique_ptr<X >", an owning pointer's id; none for other ids.
std::optional<std::string> owned_pointee(const std::string& type_id);
// The described classes a type id names: itself when it is no type of the
// framework, the classes of a pointer's (or an owning pointer's) target,
// of a sequence's items, of
// a map's keys and values and of a reference's target; none for a
// primitive, a string or a time.
std::vector<std::string> named_classes(const std::string& type_id);

} // namespace orvane_admin
