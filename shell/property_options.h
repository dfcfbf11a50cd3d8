#pragma once
// The value of a "--property" option: "<key>:<value>" items cut at ',',
// each key and value non-empty and free of ':' and ','. The value
// "<unset>" marks the key for removal; later items of a key win, and an
// "<unset>" cancels an earlier item of its key. Nothing is converted: every
// other value is a text.

#include <iosfwd>
#include <stdexcept>
#include <string>

#include "catalogue/option.h"

namespace orvane_admin {

// The set the text describes; a malformed item raises std::runtime_error
// naming `option_name` and the item.
trel::option_set parse_property_text(const std::string& text, const std::string& option_name);

// The set of the option's text on the line; without the option on the line
// the empty text, which is malformed. `out` is not written.
template <class Argument, class Line, class Stream>
trel::option_set parse_options(const Argument& property, const Line& line, Stream& /*out*/)
{
    return parse_property_text(*property(line), property.names().front());
}

} // namespace orvane_admin
