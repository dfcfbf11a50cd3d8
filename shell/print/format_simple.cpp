/*
 * Writes an object's values in the order the begin and end calls announce them, with commas placed
 * by the flags that say whether more follows. levels_ is a stack of what encloses the current
 * value: sequences, maps and class values push on begin and pop on end, and class_begin reads its
 * top to decide on braces.
 */
#include "shell/print/format_simple.h"

#include "rfx/types/type_desc.h"
#include "shell/print/wide_text.h"
#include "srl/json/json_text.h"

namespace trel {

format_simple::format_simple(std::ostream& os) : format_ostream(os) {}

void format_simple::object_begin(const type_desc& cls, obj_id id, bool)
{
    out() << static_cast<std::string>(id) << ' ';
    json_text::write(out(), cls.id().text());
    out() << " : " << " {";
}

void format_simple::object_end(const type_desc&)
{
    out() << '}';
    // The next object starts with nothing around its values, whatever the stack held.
    levels_.clear();
}

void format_simple::baseclass_end(const type_desc&, bool more_bases)
{
    if (more_bases)
        out() << ", ";
}

void format_simple::baseclasses_end(bool has_members)
{
    if (has_members)
        out() << ", ";
}

void format_simple::classmember_end(const class_member&, bool more_members)
{
    if (more_members)
        out() << ", ";
}

void format_simple::class_begin(const type_desc&)
{
    // Only the innermost level counts. A class value inside an item's class gets no braces, as the
    // top is then braced_class: its values join the others, as in {1, 2, 3}.
    const bool item = !levels_.empty() && levels_.back() == level::item;
    if (item)
        out() << '{';
    levels_.push_back(item ? level::braced_class : level::bare_class);
}

void format_simple::class_end()
{
    if (levels_.empty())
        return;
    // The brace follows what class_begin recorded, so opening and closing braces match.
    if (levels_.back() == level::braced_class)
        out() << '}';
    levels_.pop_back();
}

void format_simple::sequence_begin(const type_desc_sequence&, int)
{
    out() << '[';
    levels_.push_back(level::item);
}

void format_simple::seqitem_end(int, bool more)
{
    if (more)
        out() << ", ";
}

void format_simple::sequence_end(int)
{
    out() << ']';
    if (!levels_.empty())
        levels_.pop_back();
}

void format_simple::map_begin(const type_desc_map&, int)
{
    out() << '[';
    // One level serves keys and values alike, so a class in either place is braced.
    levels_.push_back(level::item);
}

void format_simple::mapitem_begin(int)
{
    out() << '{';
}

void format_simple::mapkey_end()
{
    out() << ", ";
}

void format_simple::mapitem_end(int, bool more)
{
    out() << '}';
    if (more)
        out() << ", ";
}

void format_simple::map_end(int)
{
    out() << ']';
    if (!levels_.empty())
        levels_.pop_back();
}

void format_simple::value(obj_id v)
{
    // Unquoted, which tells a null id from the text "null".
    if (v == obj_id::null())
        out() << "null";
    else
        out() << '"' << static_cast<std::string>(v) << '"';
}

void format_simple::value(const std::string& v)
{
    std::ostream& os = out();
    os.put('"');
    json_text::write(os, v);
    os.put('"');
}

void format_simple::value(const std::wstring& v) { value(orvane_admin::wide_text(v)); }

} // namespace trel
