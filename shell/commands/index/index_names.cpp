/*
 * Works out which index a command means and in what words to speak of it. Names are matched
 * against the listing that the server sent, an index name is traced to its class by comparing its
 * beginnings with known class ids, and class and field are put together again to get the listed
 * name. The rest turns option words into trel options and a failed request into its error text.
 */
#include "shell/commands/index/index_names.h"

#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "catalogue/index_options.h"
#include "client/odb.h"
#include "error/server_exceptions.h"
#include "server/types/index_desc.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"

namespace orvane_admin {

std::set<std::string> matching_index_names(const trel::indices* list, const std::regex& pattern, int kinds)
{
    std::set<std::string> names;
    if (!list)
        return names;
    for (const trel::type_index* type : *list) {
        if (!type)
            continue;
        if ((kinds & type_index_kind) && std::regex_match(type->type().text(), pattern))
            names.insert(type->type().text());
        // The field names are tested even when the class id does not match or type indices are not
        // asked for, and the set drops a name met twice.
        if (kinds & field_index_kind)
            for (auto field = type->mbr_begin(); field != type->mbr_end(); ++field)
                if (*field && std::regex_match((*field)->name().text(), pattern))
                    names.insert((*field)->name().text());
    }
    return names;
}

trel::cls_id index_class(const trel::field_name& name, const std::set<std::string>& classes)
{
    const std::string& text = name.text();
    // For "app::Person::address.city" the head is "app::Person::address"; the loop tries
    // "app::Person" first, then "app". Without a dot, find gives npos and min takes the whole
    // text.
    const std::string_view head(text.data(), std::min(text.find('.'), text.size()));
    // The test end > 0 keeps end - 1 from wrapping round and stops before an empty class would be
    // tried.
    for (std::size_t end = head.rfind("::"); end != std::string_view::npos && end > 0; end = head.rfind("::", end - 1))
        if (classes.contains(std::string(head.substr(0, end))))
            return trel::cls_id(std::string(head.substr(0, end)));
    return name.cls();
}

trel::cls_id index_class(trel::odb& db, const trel::field_name& name)
{
    // A name without a class addresses no index: said before anything is
    // asked or sent.
    if (name.text().find("::") == std::string::npos)
        throw std::runtime_error(
            fmt::format("'{}' names no index: an index is named <class>::<field>", printable_name(name.text())));
    std::set<std::string> classes;
    if (const trel::indices* list = db.indices(".*"))
        for (const trel::type_index* type : *list)
            if (type)
                classes.insert(type->type().text());
    return index_class(name, classes);
}

std::string listed_index_name(const trel::cls_id& cls, const trel::field_name& name)
{
    if (cls.text().empty() || name.has_class_qualifer(cls))
        return name.text();
    return cls.text() + "::" + name.text();
}

std::string regex_literal(const std::string& text)
{
    static const std::string_view special = R"(\^$.|?*+()[]{})";
    std::string escaped;
    for (char c : text) {
        // The backslash is itself among the special characters, so one in the text comes out
        // doubled; "a.b" becomes "a\.b".
        if (special.find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

int option_number(const std::string& text)
{
    const long value = std::stol(text);
    // The casts through unsigned types keep the low 32 bits: -1 stays -1, and 4294967297 becomes 1
    // where long has 64 bits.
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<unsigned long>(value)));
}

namespace {

// option_number of an option's text; text without a number is refused
// naming the option.
int option_number_of(const char* option, const std::string& text)
{
    // std::stol throws std::invalid_argument or std::out_of_range; both derive from
    // std::logic_error, so a number beyond long is refused in the same words.
    try {
        return option_number(text);
    } catch (const std::logic_error&) {
        throw std::runtime_error(fmt::format("{} takes a number or default, not '{}'", option, printable_name(text)));
    }
}

} // namespace

void add_option_words(trel::option_set& options, const std::optional<std::string>& update_order,
                      const std::optional<std::string>& update_buffer, const std::optional<std::string>& cache_size)
{
    namespace io = trel::index_options;
    if (update_order == "within_commit")
        options.add(io::update_within_commit);
    else if (update_order == "after_commit")
        options.add(io::update_after_commit);
    // "default" is tested first, since option_number_of would refuse the word; an absent value
    // equals no word and fails both tests.
    if (update_buffer == "default")
        options.add(io::default_update_buffer_limit);
    else if (update_buffer)
        options.add(trel::option(std::string(io::update_buffer_limit.key()),
                                 option_number_of("--update_buffer", *update_buffer)));
    if (cache_size == "default")
        options.add(io::default_cache_size);
    else if (cache_size)
        options.add(trel::option(std::string(io::cache_size.key()), option_number_of("--cache_size", *cache_size)));
}

void add_options(trel::option_set& to, const trel::option_set& from)
{
    for (const auto& [key, opt] : from)
        to.add(opt);
}

std::string index_failure_text(const trel::cls_id& cls, const trel::field_name& name, const std::exception& failure)
{
    if (!dynamic_cast<const trel::incompatible_type_for_field_index*>(&failure))
        return failure_text(failure);
    // The field as the user named it, without its class in front.
    std::string field = name.text();
    const std::string prefix = cls.text() + "::";
    // With class "app::Person", "app::Person::age" is shortened to "age"; a name without that
    // beginning stays as it is.
    if (field.compare(0, prefix.size(), prefix) == 0)
        field.erase(0, prefix.size());
    return fmt::format("trel::incompatible_type_for_field_index: Field {} of class {} cannot be indexed: a stored "
                       "value of it does not fit the index's key type, or its record cannot be read",
                       printable_name(field), printable_name(cls.text()));
}

} // namespace orvane_admin
