/*
 * Builds the Markdown text of the wire reference from the class descriptors alone. It splits the
 * registered protocol classes into requests, replies and the rest, then appends one section per
 * class, with a table of its fields. The text is compared exactly with the one in the docs, so a
 * change of wording or spacing here means regenerating that part.
 */
#include "wire_reference.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "protocol/Cmd.h"
#include "protocol/Response.h"
#include "protocol/protocol_classes.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"

namespace prototest {
namespace {

using trel::cls_class_base;

struct field {
    std::string name;
    std::string type;
};

// Fields in the order they travel: the base's first, then the class's own
// by their position in the object.
void fields_of(const cls_class_base& c, std::vector<field>& out)
{
    // Recursing before the class's own members puts the root's fields first: for C over B over A,
    // out receives A's, then B's, then C's.
    for (const trel::cls_base* b : c.get_bases())
        fields_of(dynamic_cast<const cls_class_base&>(*b), out);
    // Offsets are measured as addresses inside a real object, so one is made for the measuring and
    // destroyed below.
    void* object = c.create();
    std::vector<std::pair<std::ptrdiff_t, field>> own;
    for (const trel::mbr_base* m : c.get_members()) {
        // Without an object the running count serves as the offset: three members get 0, 1 and 2,
        // and the sort leaves them in descriptor order.
        const auto offset = object ? static_cast<const char*>(m->get_const_ptr(object)) - static_cast<char*>(object)
                                   : std::ptrdiff_t(own.size());
        own.push_back({offset, {m->name().text(), m->get_cls().clsid().text()}});
    }
    if (object)
        c.destroy(object);
    std::stable_sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : own)
        out.push_back(std::move(f.second));
}

bool derives_from(const cls_class_base& c, const cls_class_base& root)
{
    cls_class_base::converter_list path;
    return c.search_up(root, path);
}

std::string describe(const cls_class_base& c)
{
    std::string text = fmt::format("### {}\n\n", c.clsid().text());
    const auto& bases = c.get_bases();
    text += fmt::format("- base: {}\n", bases.empty() ? std::string("none") : bases.front()->clsid().text());
    text += fmt::format("- serializer id: `{}`\n",
                        static_cast<std::string>(trel::srl_bin_reg::instance().get_srl(c)->id()));
    if (derives_from(c, trel::Cmd::kmv_class)) {
        // What a request needs and sends is answered by an object, not by its descriptor. The cast
        // up comes first because create gives an untyped pointer to the whole object, which need
        // not be the address of its Cmd part.
        auto* request = static_cast<trel::Cmd*>(c.cast_up_base(trel::Cmd::kmv_class, c.create()));
        text += fmt::format("- session needs: {}\n", trel::to_string(request->needs()));
        text += fmt::format("- followed by: {}\n",
                            request->sends_trailing_data() ? "a library of object records" : "nothing");
        delete request;
    }
    std::vector<field> fields;
    fields_of(c, fields);
    if (fields.empty()) {
        text += "\nNo fields.\n\n";
        return text;
    }
    text += "\n| # | field | type |\n|---|---|---|\n";
    // Numbering starts at 1 and runs on from base fields into own fields.
    for (std::size_t i = 0; i < fields.size(); ++i)
        text += fmt::format("| {} | \"{}\" | {} |\n", i + 1, fields[i].name, fields[i].type);
    text += "\n";
    return text;
}

} // namespace

std::string wire_reference()
{
    // Each group keeps the order of protocol_classes(), so reordering that list changes the
    // generated text.
    std::vector<const cls_class_base*> requests, replies, values;
    for (const cls_class_base* c : trel::protocol_classes()) {
        if (derives_from(*c, trel::Cmd::kmv_class))
            requests.push_back(c);
        else if (derives_from(*c, trel::Response::kmv_class))
            replies.push_back(c);
        else
            values.push_back(c);
    }
    std::string text = "## Requests\n\n";
    for (const cls_class_base* c : requests)
        text += describe(*c);
    text += "## Replies\n\n";
    for (const cls_class_base* c : replies)
        text += describe(*c);
    text += "## Values inside messages\n\n";
    for (const cls_class_base* c : values)
        text += describe(*c);
    return text;
}

} // namespace prototest
