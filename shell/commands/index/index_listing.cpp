/*
 * Writes the text of an index listing by walking the server's list once, in its order. A type
 * index gets its line and blocks when its class id matches the filter; its field indices are
 * written whether it matches or not, and the filter is not tried on their names. The same detail
 * writer serves both kinds, with the indent passed in to tell the levels apart. Names and option
 * texts go through printable_name before they are written.
 */
#include "shell/commands/index/index_listing.h"

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "server/types/index_desc.h"
#include "shell/commands/index/format_bytes.h"
#include "shell/commands/index/index_names.h"
#include "shell/printable_name.h"

namespace orvane_admin {

namespace {

// The blocks that type and field indices share, each line after `indent`.
template <class Index>
void write_details(std::ostream& out, const Index& index, const std::string& indent,
                   const index_listing_settings& settings)
{
    // Index is a template parameter because type_index and field_index are both passed here; each
    // must offer the path, cache and block calls below, even when the settings leave a block out.
    if (settings.file_path)
        out << fmt::format("{}File path: {}\n", indent, printable_name(index.file_path()));
    if (settings.cache)
        out << fmt::format("{}Cache: {}, used: {} update buffer: {}, used: {}\n", indent, index.cache_capacity(),
                           index.cache_used(), index.update_buffer_size(), index.update_buffer_used());
    if (settings.blocks)
        out << fmt::format("{}Block count: {}, index entries per block: {}, block size (bytes): {}\n", indent,
                           index.block_count(), index.block_entry_count(), index.block_size());
}

void write_properties(std::ostream& out, const trel::option_set& options, const std::string& indent)
{
    // An index without options gets no heading, rather than a heading with nothing below it.
    if (options.empty())
        return;
    out << fmt::format("{}Properties:\n", indent);
    // An option whose value() is null is written as its key with an empty text in place of the
    // value.
    for (const auto& [key, opt] : options)
        out << fmt::format("{}  {}: {}\n", indent, printable_name(key),
                           printable_name(opt.value() ? opt.value()->str() : std::string()));
}

// "N bytes (unit)", or, for a file whose size the server could not read,
// words that say so rather than the all-ones count.
std::string size_text(std::uint64_t size)
{
    if (size == std::numeric_limits<std::uint64_t>::max())
        return "size unknown";
    // A size of 1536 gives "1536 bytes (1kB)": the exact count stands beside the unit, which is
    // cut down and not rounded.
    return fmt::format("{} bytes ({})", size, trel::format_bytes(size));
}

} // namespace

void write_index_listing(std::ostream& out, const trel::indices& list, const std::regex& filter,
                         const index_listing_settings& settings)
{
    for (const trel::type_index* type : list) {
        if (!type)
            continue;
        // The result is kept, because it also decides the heading and both indents of the field
        // indices further down.
        const bool class_matches = std::regex_match(type->type().text(), filter);
        if (class_matches) {
            out << fmt::format("{} [{}]: {} objects, {}: {}\n", printable_name(type->type().text()),
                               std::string(type->ix_type()), type->object_count(), size_text(type->file_size()),
                               type->status().message());
            write_details(out, *type, "  ", settings);
            if (settings.base_classes && type->base_begin() != type->base_end())
                out << fmt::format("  Base classes: {}\n", fmt_range(type->base_begin(), type->base_end()));
            if (settings.sub_classes && type->sub_begin() != type->sub_end())
                out << fmt::format("  Sub classes: {}\n", fmt_range(type->sub_begin(), type->sub_end()));
            if (settings.properties)
                write_properties(out, type->options(), "  ");
        }
        if (type->mbr_begin() == type->mbr_end())
            continue;
        if (class_matches)
            out << "  Field indices:\n";
        // Below a matching class the field lines stand two blanks in and their details four;
        // otherwise the lines start at the margin and their details stand two blanks in.
        const std::string prefix = class_matches ? "  " : "";
        const std::string detail = class_matches ? "    " : "  ";
        for (auto it = type->mbr_begin(); it != type->mbr_end(); ++it) {
            const trel::field_index* field = *it;
            if (!field)
                continue;
            // A field index holds an entry per value: an object whose field
            // is a sequence has one per item, one without values none.
            out << fmt::format("{}{} ({}) [{}]: {} entries, {}: {}\n", prefix, printable_name(field->name().text()),
                               printable_name(field->field_type().text()), std::string(field->ix_type()),
                               field->object_count(), size_text(field->file_size()), field->status().message());
            write_details(out, *field, detail, settings);
            if (settings.properties)
                write_properties(out, field->options(), detail);
        }
    }
}

} // namespace orvane_admin
