#pragma once
// How the generated class definitions name a class: the namespace it is
// declared in and the name it is declared under. Taken from the class id
// ("app::shop::Item": namespace "app::shop", name "Item"), or, when the user
// gave a namespace, that namespace and the id's last component. Separators
// inside template brackets do not count.

#include <string>
#include <utility>

namespace orvane_admin {

class class_names {
public:
    class_names(bool from_class_id, std::string given_namespace)
        : from_class_id_(from_class_id), given_(std::move(given_namespace))
    {
    }

    // The namespace the class is declared in; empty: none.
    std::string namespace_of(const std::string& class_id) const;
    // The name the class is declared under.
    std::string short_name(const std::string& class_id) const;

    // The id's last component and what comes before its separator (empty
    // when it has none).
    static std::string last_component(const std::string& class_id);
    static std::string qualifier(const std::string& class_id);
    // Whether the text is an identifier in JavaScript (and C++).
    static bool is_identifier(const std::string& text);

private:
    bool from_class_id_;
    std::string given_;
};

} // namespace orvane_admin
