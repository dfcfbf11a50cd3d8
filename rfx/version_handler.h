#pragma once
// The declared history of a class for data stored by an older version.
// Here only what the class registry reads at start-up: the class id under
// which the versions this handler covers were stored.

#include <string>
#include <utility>

namespace trel {

class version_handler {
public:
    version_handler() = default;
    explicit version_handler(std::string stored_cls_id) : _cls_id(std::move(stored_cls_id)) {}

    // Empty when the class id did not change.
    const std::string& stored_cls_id() const { return _cls_id; }

private:
    std::string _cls_id;
};

} // namespace trel
