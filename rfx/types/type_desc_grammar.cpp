// The type-id grammar: printing type ids of registered descriptors, and the
// container factories that parse type ids or describe registered descriptors.

#include <algorithm>
#include <string>

#include "rfx/descriptors/cls_array_base.h"
#include "rfx/descriptors/cls_map_base.h"
#include "rfx/descriptors/cls_pointer_base.h"
#include "rfx/descriptors/cls_ref_base.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/types/type_desc_containers.h"

namespace trel {

namespace {

// Prints type ids from registered descriptors and turns ids or descriptors back into container
// descriptions. Printing starts at class_id, which recurses through item, key and value types and
// joins the parts with the small *_id helpers. Parsing goes the other way: each factory's create
// hands its prefix to match_one_arg or match_two_arg, which cut out the trimmed parts, and an
// empty part makes the factory return null. The parts stay plain ids; nested ones are not parsed
// here. Nothing is shared between calls.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string sequence_id(std::string_view item)
{
    std::string id(type_desc::typeid_sequence);
    id += type_desc::template_left_bracket;
    id += item;
    id += type_desc::template_right_bracket;
    return id;
}

std::string array_id(std::string_view item, std::uint64_t length)
{
    std::string id(type_desc::typeid_array);
    id += type_desc::template_left_bracket;
    id += item;
    id += ", ";
    id += std::to_string(length);
    id += type_desc::template_right_bracket;
    return id;
}

// The blank after the comma is only the printed form; match_two_arg trims both parts, so an id
// written without it parses to the same key and value.
std::string map_id(std::string_view key, std::string_view value)
{
    std::string id(type_desc::typeid_map);
    id += type_desc::template_left_bracket;
    id += key;
    id += ", ";
    id += value;
    id += type_desc::template_right_bracket;
    return id;
}

std::string smartref_id(std::string_view target)
{
    std::string id(type_desc::typeid_smartref);
    id += type_desc::template_left_bracket;
    id += target;
    id += type_desc::template_right_bracket;
    return id;
}

// The descriptor as a sequence (map) descriptor when it is one.
const cls_sequence_base* as_sequence(const cls_base& d)
{
    // The flag is tested before the cast, and a descriptor that sets it without deriving from
    // cls_sequence_base still gives null, so callers need only one null check.
    return d.is_sequence() ? dynamic_cast<const cls_sequence_base*>(&d) : nullptr;
}

// The descriptor as a fixed-size array descriptor when it is one.
const cls_array_base* as_fixed_array(const cls_base& d)
{
    const auto* a = d.is_array() ? dynamic_cast<const cls_array_base*>(&d) : nullptr;
    // An array descriptor that is not static gives null here, so class_id goes on to try it as a
    // sequence.
    return a && a->is_static() ? a : nullptr;
}

const cls_map_base* as_map(const cls_base& d) { return d.is_map() ? dynamic_cast<const cls_map_base*>(&d) : nullptr; }

// The bracket is part of the prefix so that a longer name starting with the same word does not
// match. The temporary string outlives the match call it is passed to, which takes it as a view.
std::string prefix_of(std::string_view word)
{
    std::string p(word);
    p += type_desc::template_left_bracket;
    return p;
}

} // namespace

cls_id class_id(const cls_base& descriptor)
{
    // Tested before sequences because a fixed-size array is a sequence too; the other order would
    // lose its length from the id.
    if (const auto* arr = as_fixed_array(descriptor)) {
        if (const cls_base* item = arr->get_item_t())
            return array_id(class_id(*item).text(), arr->get_sequence_size());
    } else if (const auto* seq = as_sequence(descriptor)) {
        if (const cls_base* item = seq->get_item_t())
            return sequence_id(class_id(*item).text());
    } else if (const auto* map = as_map(descriptor)) {
        const cls_base* key = map->get_key_t();
        const cls_base* value = map->get_value_t();
        if (key && value)
            return map_id(class_id(*key).text(), class_id(*value).text());
    }
    // Also reached by a container whose item, key or value descriptor is null: it falls back to
    // its own class id instead of printing a partial form.
    return descriptor.clsid();
}

std::string trim(std::string_view text, std::size_t start, std::size_t end)
{
    end = std::min(end, text.size());
    // Testing start < end first keeps both loops inside the text, even when start lies past its
    // end or all of it is blank. For "  ab " with end 99, end becomes 5, start stops at 2 and end
    // at 4, giving "ab".
    while (start < end && is_blank(text[start]))
        ++start;
    while (start < end && is_blank(text[end - 1]))
        --end;
    return start < end ? std::string(text.substr(start, end - start)) : std::string();
}

type_desc_factory::~type_desc_factory() = default;

std::string type_desc_factory::match_one_arg(std::string_view text, std::string_view prefix, std::string_view suffix)
{
    // The size test keeps prefix and suffix from overlapping in a short text, and so keeps the end
    // position from falling before the start.
    if (text.size() < prefix.size() + suffix.size() || !text.starts_with(prefix) || !text.ends_with(suffix))
        return {};
    return trim(text, prefix.size(), text.size() - suffix.size());
}

std::pair<std::string, std::string> type_desc_factory::match_two_arg(std::string_view text, std::string_view prefix,
                                                                     std::string_view suffix)
{
    if (text.size() < prefix.size() + suffix.size() || !text.starts_with(prefix) || !text.ends_with(suffix))
        return {};
    const std::size_t end = text.size() - suffix.size();
    // The last comma outside angle brackets splits; commas inside the
    // brackets of a nested part do not.
    std::size_t split = std::string_view::npos;
    // Signed, so a stray '>' takes the depth below zero instead of wrapping; commas there do not
    // split either.
    long depth = 0;
    // In "trel::map<trel::string, trel::map<A, B>>" the first comma is at depth 0 and splits; the
    // one between A and B is at depth 1 and is skipped. The key is "trel::string" and the value
    // "trel::map<A, B>". The final '>' lies at end and is never counted.
    for (std::size_t i = prefix.size(); i < end; ++i) {
        if (text[i] == '<')
            ++depth;
        else if (text[i] == '>')
            --depth;
        else if (text[i] == ',' && depth == 0)
            split = i;
    }
    if (split == std::string_view::npos)
        return {};
    return {trim(text, prefix.size(), split), trim(text, split + 1, end)};
}

// Sequences

std::unique_ptr<type_desc> type_desc_sequence::factory::create(const cls_id& id) const
{
    std::string item = match_one_arg(id.text(), prefix_of(typeid_sequence), template_right_bracket);
    if (item.empty())
        return nullptr;
    return std::make_unique<type_desc_sequence>(id, std::move(item));
}

std::unique_ptr<type_desc> type_desc_sequence::factory::create(const cls_base& descriptor) const
{
    const auto* seq = as_sequence(descriptor);
    const cls_base* item = seq ? seq->get_item_t() : nullptr;
    if (!item)
        return nullptr;
    // Filed under the id that a member of this type names; the item keeps
    // its registered class id.
    return std::make_unique<type_desc_sequence>(class_id(descriptor), item->clsid());
}

// Fixed-size arrays

std::unique_ptr<type_desc> type_desc_array::factory::create(const cls_id& id) const
{
    auto [item, length] = match_two_arg(id.text(), prefix_of(typeid_array), template_right_bracket);
    // At most nine digits, so the length is no more than 999999999 and std::stoull cannot
    // overflow. The digit test also refuses signs and inner blanks, which std::stoull would accept
    // or stop at.
    if (item.empty() || length.empty() || length.size() > 9 ||
        !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return nullptr;
    return std::make_unique<type_desc_array>(id, std::move(item), std::stoull(length));
}

std::unique_ptr<type_desc> type_desc_array::factory::create(const cls_base& descriptor) const
{
    const auto* arr = as_fixed_array(descriptor);
    const cls_base* item = arr ? arr->get_item_t() : nullptr;
    if (!item)
        return nullptr;
    return std::make_unique<type_desc_array>(class_id(descriptor), item->clsid(), arr->get_sequence_size());
}

// Maps

std::unique_ptr<type_desc> type_desc_map::factory::create(const cls_id& id) const
{
    auto [key, value] = match_two_arg(id.text(), prefix_of(typeid_map), template_right_bracket);
    if (key.empty() || value.empty())
        return nullptr;
    return std::make_unique<type_desc_map>(id, std::move(key), std::move(value));
}

std::unique_ptr<type_desc> type_desc_map::factory::create(const cls_base& descriptor) const
{
    const auto* map = as_map(descriptor);
    if (!map)
        return nullptr;
    const cls_base* key = map->get_key_t();
    const cls_base* value = map->get_value_t();
    if (!key || !value)
        return nullptr;
    return std::make_unique<type_desc_map>(class_id(descriptor), key->clsid(), value->clsid());
}

// Pointers

std::unique_ptr<type_desc> type_desc_pointer::factory::create(const cls_id& id) const
{
    const std::string& text = id.text();
    if (text.empty() || !text.ends_with(pointer))
        return nullptr;
    // Only the last star is removed: "A**" describes a pointer to "A*".
    return std::make_unique<type_desc_pointer>(id, text.substr(0, text.size() - pointer.size()));
}

std::unique_ptr<type_desc> type_desc_pointer::factory::create(const cls_base& descriptor) const
{
    const auto* ptr = descriptor.is_pointer() ? dynamic_cast<const cls_pointer_base*>(&descriptor) : nullptr;
    const cls_base* target = ptr ? ptr->get_pointed_t() : nullptr;
    if (!target)
        return nullptr;
    return std::make_unique<type_desc_pointer>(descriptor.clsid(), target->clsid());
}

// Smart references

std::unique_ptr<type_desc> type_desc_smartref::factory::create(const cls_id& id) const
{
    std::string target = match_one_arg(id.text(), prefix_of(typeid_smartref), template_right_bracket);
    if (target.empty())
        return nullptr;
    return std::make_unique<type_desc_smartref>(id, std::move(target));
}

std::unique_ptr<type_desc> type_desc_smartref::factory::create(const cls_base& descriptor) const
{
    if (!descriptor.is_ref())
        return nullptr;
    // The target is read from the text of the class id, not from a target descriptor, so a
    // reference whose class id lacks this form gives null.
    std::string target = match_one_arg(descriptor.clsid().text(), prefix_of(typeid_smartref), template_right_bracket);
    if (target.empty())
        return nullptr;
    // std::move is only a cast here; smartref_id has finished reading target before make_unique
    // passes it on to the constructor.
    return std::make_unique<type_desc_smartref>(smartref_id(target), std::move(target));
}

} // namespace trel
