/*
 * Writes an object as text while its parts are announced by begin and end calls. path_ follows the
 * walk and supplies the prefix of each member name, so each push at an object, class value,
 * sequence or map needs the pop of the matching end call. embedded_ decides in separate whether
 * members are parted by line feeds or commas.
 */
#include "shell/print/format_field_list.h"

#include "rfx/descriptors/class_member.h"
#include "rfx/types/type_desc.h"
#include "shell/print/wide_text.h"
#include "srl/json/json_text.h"

namespace trel {

format_field_list::format_field_list(std::ostream& os) : format_ostream(os), path_("::") {}

void format_field_list::object_begin(const type_desc&, obj_id, bool)
{
    path_.push();
}

void format_field_list::object_end(const type_desc&)
{
    // The last member gets no separator after it, so this ends its line.
    out() << '\n';
    path_.pop();
}

void format_field_list::baseclass_begin(const type_desc& base)
{
    path_.enter_base(base.id().text());
}

void format_field_list::baseclass_end(const type_desc& base, bool more_bases)
{
    path_.leave_base(base.id().text());
    if (more_bases)
        separate();
}

void format_field_list::baseclasses_end(bool has_members)
{
    // Parts the last base's members from the first member of the class itself.
    if (has_members)
        separate();
}

void format_field_list::classmember_begin(const class_member& member)
{
    value(path_.prefix() + member.name().text());
    out() << " : ";
}

void format_field_list::classmember_end(const class_member&, bool more_members)
{
    if (more_members)
        separate();
}

void format_field_list::separate()
{
    // An object's members take a line each; a class value's stay on its
    // member's line.
    if (embedded_ > 0)
        out() << ", ";
    else
        out() << '\n';
}

void format_field_list::class_begin(const type_desc&)
{
    path_.push();
    // Only class values count, as sequences and maps write their own commas. A class value p with
    // members x and y prints as p : {x : 3, y : 4}, and the next member of the object starts a new
    // line again.
    ++embedded_;
    out() << '{';
}

void format_field_list::class_end()
{
    out() << '}';
    --embedded_;
    path_.pop();
}

void format_field_list::sequence_begin(const type_desc_sequence&, int)
{
    path_.push();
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
    path_.pop();
}

void format_field_list::map_begin(const type_desc_map&, int)
{
    path_.push();
    out() << '[';
}

void format_field_list::mapitem_begin(int)
{
    out() << '{';
}

void format_field_list::mapkey_begin()
{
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
    path_.pop();
}

void format_field_list::value(obj_id v)
{
    // Strings stand unquoted in this format, so the text null looks the same as a null id.
    if (v == obj_id::null())
        out() << "null";
    else
        out() << static_cast<std::string>(v);
}

void format_field_list::value(const std::string& v)
{
    std::ostream& os = out();
    json_text::write(os, v);
}

void format_field_list::value(const std::wstring& v) { value(orvane_admin::wide_text(v)); }

} // namespace trel
