#pragma once
// The path of a field inside a class, as text: member names joined by ".",
// and a class id followed by "::" before the members of that class, at the
// start and after a member for a base of an embedded class:
//
//     A::x        member x of class A
//     A::x.y      member y of member x of class A
//     x.B::y      member y of the B part of member x
//
// Any text is a path; nothing is validated, and every operation is defined
// on every text. Paths are stored and sent as one string.

#include <compare>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/mbr_id.h"

namespace trel {

class field_name {
public:
    static constexpr std::string_view SCOPE_OPERATOR = "::";
    // The shared empty path.
    static const field_name undefined;

    constexpr field_name() = default;
    field_name(const char* text) : _fieldname(text) {}
    field_name(std::string_view text) : _fieldname(text) {}
    field_name(const std::string& text) : _fieldname(text) {}
    // A path that is only the qualifier of class c: c followed by "::".
    explicit field_name(const cls_id& c);

    const std::string& text() const { return _fieldname; }
    explicit operator std::string() const { return _fieldname; }
    bool empty() const { return _fieldname.empty(); }

    // Byte-wise order and equality of the texts, a proper prefix first.
    bool operator==(const field_name&) const = default;
    std::strong_ordering operator<=>(const field_name& o) const { return _fieldname.compare(o._fieldname) <=> 0; }
    // True when the whole text is that member name.
    bool operator==(const mbr_id& m) const { return _fieldname == m.text(); }

    // ':' and '.' both count as separators at the ends of a component.
    static bool is_separator(char c) { return c == ':' || c == '.'; }

    // The text begins with c and the next character is ':'.
    bool has_class_qualifer(const cls_id& c) const;
    // The text begins with p and the next character is '.': the path names
    // something inside the member p.
    bool is_owned_by(const field_name& p) const;
    // The text of p occurs in this text as whole components (bounded by the
    // ends of the text or by separators).
    bool is_same(const field_name& p) const;

    // The text before the first "::"; empty without "::" or when a '.'
    // comes first.
    cls_id cls() const;
    // The text after the first separator, "." or "::"; empty without one.
    field_name tail() const;
    // The text after a "::" that follows the first c.size() characters, or
    // the empty path. The leading characters are not compared with c: test
    // has_class_qualifer(c) first.
    field_name tail(const cls_id& c) const;

    // The last component: the text after the last "." or "::", whichever is
    // later; the whole text when it has neither.
    mbr_id member_name() const;
    std::string_view member_name_sv() const;
    // The member components in order, class qualifiers left out. The views
    // point into this path's text: valid while it is alive and unchanged.
    std::vector<std::string_view> member_names() const;
    // member_names() without its last element.
    std::vector<std::string_view> parent_names() const;

    // Appends p: an empty path becomes p, after a qualifier (a text ending
    // in ':') p follows directly, otherwise after a ".".
    field_name& operator+=(const field_name& p);
    field_name operator+(const mbr_id& m) const;
    // Appends the qualifier of c by the same rule.
    field_name operator+(const cls_id& c) const;

    // Qualified: cls() names the class-id part of a path inside this class.
    static void kmv_class_init(trel::cls<field_name>& c);
    static trel::cls<field_name> kmv_class; // "trel::field_name"

private:
    std::string _fieldname;
};

// The qualifier of c followed by the text of p.
field_name operator+(const cls_id& c, const field_name& p);

std::ostream& operator<<(std::ostream& os, const field_name& p);

// Constant-initialized where the library's string allows it (g++).
inline const field_name field_name::undefined{};

} // namespace trel
