/*
 * Turns the events of walking an object into text, one "name : value" entry per member, with
 * braces around nested classes and map items and brackets around sequences and maps. A stack of
 * name prefixes supplies the qualified names: a base class extends the top prefix while its
 * members are written, and nested values work on a level of their own. Begin and end events must
 * therefore come in pairs.
 */
#include "shell/format_field_list.h"

#include "rfx/class_member.h"
#include "rfx/type_desc.h"
#include "shell/escaped_text.h"

namespace trel {

format_field_list::format_field_list(std::ostream& os)
    : format_ostream(os),
      escapes_{{'"', "\\\""}, {'\\', "\\\\"}, {'/', "\\/"}, {'\b', "\\b"},
               {'\f', "\\f"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}}
{
}

void format_field_list::pop()
{
    // pop_back on an empty container is undefined, so a surplus end event leaves the stack as it
    // is.
    if (!paths_.empty())
        paths_.pop_back();
}

std::string& format_field_list::top()
{
    // Events outside an object still have a level to work on.
    if (paths_.empty())
        push();
    return paths_.back();
}

void format_field_list::object_begin(const type_desc&, obj_id, bool)
{
    push();
}

void format_field_list::object_end(const type_desc&)
{
    out() << '\n';
    pop();
}

void format_field_list::baseclass_begin(const type_desc& base)
{
    top().append(base.id().text()).append("::");
}

void format_field_list::baseclass_end(const type_desc& base, bool more_bases)
{
    std::string& prefix = top();
    // The 2 is the length of "::". With prefix "A::Base::" and base "Base", n is 6 and erase(3)
    // leaves "A::"; a prefix shorter than n is cleared, as the subtraction would wrap.
    const std::size_t n = base.id().text().size() + 2;
    prefix.erase(prefix.size() >= n ? prefix.size() - n : 0);
    if (more_bases)
        out() << '\n';
}

void format_field_list::baseclasses_end(bool has_members)
{
    if (has_members)
        out() << '\n';
}

void format_field_list::classmember_begin(const class_member& member)
{
    // The sum is a temporary, so the prefix stays unchanged for the next member.
    value(top() + member.name().text());
    out() << " : ";
}

void format_field_list::classmember_end(const class_member&, bool more_members)
{
    if (more_members)
        out() << '\n';
}

void format_field_list::class_begin(const type_desc&)
{
    // Base prefixes added inside the nested class go on this level, so class_end drops them
    // without touching the enclosing one.
    push();
    out() << '{';
}

void format_field_list::class_end()
{
    out() << '}';
    pop();
}

void format_field_list::sequence_begin(const type_desc_sequence&, int)
{
    push();
    out() << '[';
}

void format_field_list::seqitem_end(int, bool more)
{
    if (more)
        out() << ", ";
}

void format_field_list::sequence_end(int)
{
    out() << ']';
    pop();
}

void format_field_list::map_begin(const type_desc_map&, int)
{
    push();
    out() << '[';
}

void format_field_list::mapitem_begin(int)
{
    out() << '{';
}

void format_field_list::mapkey_begin()
{
    // An item takes the shape {key : K, value : V}, so a key need not be a string.
    value(json_key_key);
    out() << " : ";
}

void format_field_list::mapkey_end()
{
    out() << ", ";
}

void format_field_list::mapvalue_begin()
{
    value(json_key_value);
    out() << " : ";
}

void format_field_list::mapitem_end(int, bool more)
{
    out() << '}';
    if (more)
        out() << ", ";
}

void format_field_list::map_end(int)
{
    out() << ']';
    pop();
}

void format_field_list::value(obj_id v)
{
    if (v == obj_id::null())
        out() << "null";
    else
        out() << static_cast<std::string>(v);
}

void format_field_list::value(const std::string& v)
{
    std::ostream& os = out();
    write_escaped(os, v, escapes_);
}

} // namespace trel
