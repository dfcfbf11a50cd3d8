#pragma once
// The type-id grammar: how a type id is printed from a registered descriptor
// and how the container forms are recognised in a text.
//
//   built-in       "trel::sint32", "trel::string", ... (type_name<T>)
//   class          its registered class id
//   sequence       "trel::sequence<" item ">"            no blanks added
//   map            "trel::map<" key ", " value ">"
//   smart ref      "trel::ref<" target ">"
//   raw pointer    target "*"
//   owning ptr     "std::unique_ptr<" target " >"
//
// Parsing never fails: a text that fits no form yields no description.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/descriptors/cls_id.h"

namespace trel {

class type_desc;

// The type id of a registered descriptor: sequences and maps in the forms
// above with their parts printed the same way, recursively; every other
// descriptor by its class id.
cls_id class_id(const cls_base& descriptor);

// The characters of text from start up to end with white space (blank, tab,
// line feed, vertical tab, form feed, carriage return) removed at both ends.
// Positions beyond the text are taken as its end.
std::string trim(std::string_view text, std::size_t start, std::size_t end);

// Makes the descriptions of one container kind, from a type id or from a
// registered descriptor.
class type_desc_factory {
public:
    virtual ~type_desc_factory();
    // The description parsed from id, or null.
    virtual std::unique_ptr<type_desc> create(const cls_id& id) const = 0;
    // The description of a registered descriptor of this kind, or null.
    virtual std::unique_ptr<type_desc> create(const cls_base& descriptor) const = 0;

    // The trimmed text between prefix and suffix when text begins with
    // prefix and ends with suffix; empty otherwise.
    static std::string match_one_arg(std::string_view text, std::string_view prefix, std::string_view suffix);
    // (key, value) of a two-part form: split at the last comma outside
    // angle brackets between prefix and suffix, both parts trimmed. The key
    // is empty when the text has no such form.
    static std::pair<std::string, std::string> match_two_arg(std::string_view text, std::string_view prefix,
                                                             std::string_view suffix);
};

} // namespace trel
