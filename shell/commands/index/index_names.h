#pragma once
// Names of indices as the commands handle them: which names of a listing
// the server sent match a pattern, which class an index name addresses,
// under which name the server lists the index that a name form acts on, and
// the numbers and properties of the index option words.

#include <cstdint>
#include <exception>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "catalogue/option.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/field_name.h"

namespace trel {
class indices;
class odb;
} // namespace trel

namespace orvane_admin {

// Bits of the kinds of index a listing selects.
enum index_kinds : int { field_index_kind = 1, type_index_kind = 2, all_index_kinds = 3 };

// The class ids of the type indices (kind 2) and the field names of the
// field indices (kind 1) of the list that match the pattern in full, each
// once, in byte order. No list gives none.
std::set<std::string> matching_index_names(const trel::indices* list, const std::regex& pattern, int kinds);

// The class an index name addresses: the longest beginning of the name that
// ends before a "::" with no '.' in front of it and is one of `classes`
// ("app::Person::name" addresses "app::Person"); when none is, the text
// before the first "::" (field_name::cls()).
trel::cls_id index_class(const trel::field_name& name, const std::set<std::string>& classes);
// The same against the classes that have a type index in the database; a
// name without "::" raises std::runtime_error saying so.
trel::cls_id index_class(trel::odb& db, const trel::field_name& name);

// The name the server lists the index of the class and name under: a type
// index by its class id, a field index by its path qualified with the
// class.
std::string listed_index_name(const trel::cls_id& cls, const trel::field_name& name);

// The text as a regular expression that matches exactly that text.
std::string regex_literal(const std::string& text);

// A number of an option word as std::stol reads it (leading digits, the
// rest ignored; none: std::invalid_argument), kept to its low 32 bits.
int option_number(const std::string& text);

// Adds the options that the values of "--update_order" ("within_commit"
// 2, "after_commit" 1, any other word nothing), "--update_buffer" and
// "--cache_size" ("default" 1000, else the value's option_number) name,
// for each value given, in that order. A value that begins with no number
// raises std::runtime_error naming the option and the value.
void add_option_words(trel::option_set& options, const std::optional<std::string>& update_order,
                      const std::optional<std::string>& update_buffer, const std::optional<std::string>& cache_size);

// The ERROR text of a failed request on the index of the class and name:
// failure_text's, except where the server names only its exception's class
// (a value of the field that does not fit the index's key type), which is
// said in words with the class and the field.
std::string index_failure_text(const trel::cls_id& cls, const trel::field_name& name, const std::exception& failure);

// Adds each option of `from` in key order, its unset marks included.
void add_options(trel::option_set& to, const trel::option_set& from);

} // namespace orvane_admin
