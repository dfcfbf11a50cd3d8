/*
 * Splits class ids at their last separator and decides from that which namespace and name a
 * generated class gets. The static functions share one bracket-aware search, so the two halves of
 * an id fit together.
 */
#include "shell/print/class_names.h"

#include <cctype>

namespace orvane_admin {

namespace {

// The position of the last "::" outside template brackets, or npos.
std::string::size_type last_separator(const std::string& id)
{
    std::string::size_type found = std::string::npos;
    int depth = 0;
    // Writing the bound as i + 1 keeps an empty id from wrapping size() - 1 around. In
    // "a::b<c::d>" the result is 1, as the second "::" is at depth 1.
    for (std::string::size_type i = 0; i + 1 < id.size(); ++i) {
        if (id[i] == '<')
            ++depth;
        else if (id[i] == '>')
            --depth;
        else if (depth == 0 && id[i] == ':' && id[i + 1] == ':') {
            found = i;
            ++i;
        }
    }
    return found;
}

} // namespace

std::string class_names::last_component(const std::string& class_id)
{
    const auto at = last_separator(class_id);
    return at == std::string::npos ? class_id : class_id.substr(at + 2);
}

std::string class_names::qualifier(const std::string& class_id)
{
    const auto at = last_separator(class_id);
    return at == std::string::npos ? std::string() : class_id.substr(0, at);
}

bool class_names::is_identifier(const std::string& text)
{
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front())))
        return false;
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$')
            return false;
    return true;
}

std::string class_names::namespace_of(const std::string& class_id) const
{
    // An id without a separator gets the given namespace even when namespaces come from the ids.
    if (from_class_id_ && last_separator(class_id) != std::string::npos)
        return qualifier(class_id);
    return given_;
}

std::string class_names::short_name(const std::string& class_id) const { return last_component(class_id); }

} // namespace orvane_admin
