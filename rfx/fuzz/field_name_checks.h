/*
 * Runs the path operations on one pair of texts and compares the results with plain string
 * arithmetic or with each other. It goes from splitting, through the prefix and component tests,
 * to building, and stops at the first mismatch. The two arguments have different roles, so a
 * caller that wants both orders covered has to call it again with them swapped.
 */
#pragma once
// Properties every field path operation keeps on any text, shared by the
// fuzz target and the exhaustive test over short texts. Each returns the
// first broken property, or an empty text.

#include <string>
#include <string_view>

#include "rfx/field_name.h"

namespace rfx_fuzz {

// Compares addresses, not characters: an equal text in another buffer fails, while an empty view
// at the very end passes.
inline bool inside(std::string_view part, const std::string& text)
{
    return part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size();
}

inline bool is_suffix(const std::string& part, const std::string& text) { return text.ends_with(part); }

// The operations on path t with p as the other path, class id or member.
inline std::string check_field_name(const std::string& t, const std::string& p)
{
    const trel::field_name path(t);
    const trel::field_name other(p);

    const trel::cls_id c = path.cls();
    if (!c.empty()) {
        if (!t.starts_with(c.text() + "::") || !path.has_class_qualifer(c))
            return "cls is not the leading qualifier";
        // With a non-empty cls the first separator is that "::", so both forms cut at the same
        // place: "A::x.y" gives "x.y" either way.
        if (path.tail() != path.tail(c))
            return "tail after the leading qualifier differs from tail()";
    }
    // Strictly shorter, so a loop that keeps taking tail() comes to an end. Only the empty text is
    // exempt.
    if (!is_suffix(path.tail().text(), t) || (!t.empty() && path.tail().text().size() >= t.size()))
        return "tail is not a shorter suffix";
    // p need not be a prefix of t here, as tail(c) uses only its length: "xyz::n" with "abc" still
    // gives "n".
    if (!is_suffix(path.tail(trel::cls_id(p)).text(), t))
        return "tail(c) is not a suffix";

    const std::string_view last = path.member_name_sv();
    if (!inside(last, path.text()) || !t.ends_with(last))
        return "member_name_sv is not a view of the end of the text";
    if (path.member_name().text() != last)
        return "member_name differs from member_name_sv";

    const auto names = path.member_names();
    const auto parents = path.parent_names();
    std::size_t dots = 0;
    for (char ch : t)
        dots += ch == '.';
    // "a.b." has two dots, hence three names, the last one empty, and two parents.
    if (names.size() != dots + 1 || parents.size() != dots)
        return "one member name per '.'-separated piece";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!inside(names[i], path.text()))
            return "member_names gives a view outside the text";
        if (i < parents.size() && parents[i] != names[i])
            return "parent_names is not member_names without the last";
    }

    // These three tests go one way only: a true answer must have its prefix or occurrence, but a
    // false answer is not questioned.
    if (path.has_class_qualifer(trel::cls_id(p)) && !t.starts_with(p))
        return "has_class_qualifer without the prefix";
    if (path.is_owned_by(other) && !t.starts_with(p + "."))
        return "is_owned_by without the prefix and '.'";
    if (path.is_same(other) && t.find(p) == std::string::npos)
        return "is_same without an occurrence";
    if (!path.is_same(path))
        return "a path is not the same as itself";

    // Building.
    const trel::field_name qualified = trel::cls_id(p) + path;
    // Splitting back uses tail(c), not tail(): with p "A::B" and t "x", tail() would stop at the
    // first "::" and give "B::x".
    if (qualified.text() != p + "::" + t || !qualified.has_class_qualifer(trel::cls_id(p)) ||
        qualified.tail(trel::cls_id(p)) != path)
        return "qualifier + path does not split back";
    if (trel::field_name(trel::cls_id(t)).text() != t + "::")
        return "the path of a qualifier";
    const std::string joined = (other + trel::mbr_id(t)).text();
    // The joining rule written out independently of join, so that + and += are both held to it.
    const std::string expected = p.empty() ? t : p.back() == ':' ? p + t : p + "." + t;
    if (joined != expected)
        return "joining a member";
    trel::field_name appended(p);
    appended += path;
    if (appended.text() != expected)
        return "+= differs from + member";
    // Only the ending is compared, which leaves the separator before t unchecked here.
    if (!(other + trel::cls_id(t)).text().ends_with(t + "::"))
        return "joining a qualifier";

    if ((path < other) != (t < p) || (path == other) != (t == p))
        return "order differs from the texts'";
    return {};
}

} // namespace rfx_fuzz
