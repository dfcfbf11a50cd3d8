/*
 * Paths stay one flat string, and their parts are found by searching for separators on demand, so
 * there is no parsed form to keep in step with the text. Appending goes through join, which
 * decides whether a "." is needed. Taking apart uses forward searches for the leading part and
 * backward ones for the last. member_name wraps member_name_sv and parent_names shortens
 * member_names, so a change to those two splitting rules reaches their dependents.
 */
#include "rfx/field_name.h"

#include "rfx/descriptors/cls.h"

namespace trel {

namespace {

constexpr auto npos = std::string_view::npos;

// Appends what follows the rule of joining: directly after a qualifier, after
// a "." otherwise.
void join(std::string& path, std::string_view next)
{
    // "A::" and "x" give "A::x", while "x" and "y" give "x.y". Only the last character is looked
    // at, so a single ':' also suppresses the dot.
    if (!path.empty() && path.back() != ':')
        path += '.';
    path += next;
}

// The member name of one '.'-free piece: after its last "::" when a "::"
// starts after the piece's first character.
std::string_view piece_member(std::string_view piece)
{
    // Searching from 1 leaves a piece such as "::x" whole, while "B::y" gives "y".
    if (piece.find(field_name::SCOPE_OPERATOR, 1) == npos)
        return piece;
    return piece.substr(piece.rfind(field_name::SCOPE_OPERATOR) + field_name::SCOPE_OPERATOR.size());
}

} // namespace

cls<field_name> field_name::kmv_class("trel::field_name");

void field_name::kmv_class_init(trel::cls<field_name>& c) { c.member(&field_name::_fieldname, "_fieldname"); }

field_name::field_name(const cls_id& c) : _fieldname(c.text()) { _fieldname += SCOPE_OPERATOR; }

bool field_name::has_class_qualifer(const cls_id& c) const
{
    const std::string& id = c.text();
    // A path equal to the id fails the size test, so the index names a real character. One ':' is
    // enough here, whereas tail(c) wants the full "::".
    return _fieldname.size() > id.size() && _fieldname.starts_with(id) && _fieldname[id.size()] == ':';
}

bool field_name::is_owned_by(const field_name& p) const
{
    const std::string& prefix = p._fieldname;
    // The '.' test keeps "xy.z" from counting as inside "x", and a path does not own itself.
    return _fieldname.size() > prefix.size() && _fieldname.starts_with(prefix) && _fieldname[prefix.size()] == '.';
}

bool field_name::is_same(const field_name& p) const
{
    const std::string_view text = _fieldname;
    const std::string_view part = p._fieldname;
    // A match inside a longer name does not end the search: for "b" in "ab.b" the hit at 1 fails
    // because 'a' precedes it, and the hit at 3 succeeds.
    for (std::size_t at = text.find(part); at != npos; at = text.find(part, at + 1)) {
        const std::size_t end = at + part.size();
        const bool starts = at == 0 || is_separator(text[at - 1]);
        const bool ends = end == text.size() || is_separator(text[end]);
        if (starts && ends)
            return true;
    }
    return false;
}

cls_id field_name::cls() const
{
    const std::size_t scope = _fieldname.find(SCOPE_OPERATOR);
    // In "x.B::y" the dot at 1 precedes the "::" at 3, so the result is empty. A missing dot is
    // npos, the largest value, and never compares as earlier.
    if (scope == npos || _fieldname.find('.') < scope)
        return cls_id();
    return cls_id(std::string_view(_fieldname).substr(0, scope));
}

field_name field_name::tail() const
{
    const std::size_t dot = _fieldname.find('.');
    const std::size_t scope = _fieldname.find(SCOPE_OPERATOR);
    if (dot == npos && scope == npos)
        return field_name();
    // npos also loses this comparison, so a lone separator of either kind is chosen correctly.
    // "A::x.y" has its "::" at 1 and gives "x.y".
    const std::size_t rest = dot < scope ? dot + 1 : scope + SCOPE_OPERATOR.size();
    return field_name(std::string_view(_fieldname).substr(rest));
}

field_name field_name::tail(const cls_id& c) const
{
    const std::size_t at = c.text().size();
    // The length is tested first because substr throws when its start lies past the end.
    if (_fieldname.size() < at + SCOPE_OPERATOR.size() ||
        std::string_view(_fieldname).substr(at, SCOPE_OPERATOR.size()) != SCOPE_OPERATOR)
        return field_name();
    return field_name(std::string_view(_fieldname).substr(at + SCOPE_OPERATOR.size()));
}

std::string_view field_name::member_name_sv() const
{
    const std::string_view text = _fieldname;
    const std::size_t dot = text.rfind('.');
    const std::size_t scope = text.rfind(SCOPE_OPERATOR);
    if (dot == npos && scope == npos)
        return text;
    // npos marks "none" and must lose the comparison.
    if (scope == npos || (dot != npos && dot > scope))
        return text.substr(dot + 1);
    return text.substr(scope + SCOPE_OPERATOR.size());
}

mbr_id field_name::member_name() const { return mbr_id(member_name_sv()); }

std::vector<std::string_view> field_name::member_names() const
{
    std::vector<std::string_view> names;
    const std::string_view text = _fieldname;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t dot = text.find('.', begin);
        // "A::x.B::y" yields "x" and "y". Empty pieces are kept, so "a." yields "a" and "", and an
        // empty path yields one empty name.
        names.push_back(piece_member(text.substr(begin, dot == npos ? npos : dot - begin)));
        if (dot == npos)
            return names;
        begin = dot + 1;
    }
}

std::vector<std::string_view> field_name::parent_names() const
{
    std::vector<std::string_view> names = member_names();
    // member_names returns at least one element, so there is one to remove.
    names.pop_back();
    return names;
}

field_name& field_name::operator+=(const field_name& p)
{
    join(_fieldname, p._fieldname);
    return *this;
}

field_name field_name::operator+(const mbr_id& m) const
{
    field_name r(*this);
    join(r._fieldname, m.text());
    return r;
}

field_name field_name::operator+(const cls_id& c) const
{
    field_name r(*this);
    join(r._fieldname, c.text());
    r._fieldname += SCOPE_OPERATOR;
    return r;
}

field_name operator+(const cls_id& c, const field_name& p)
{
    std::string text = c.text();
    text += field_name::SCOPE_OPERATOR;
    text += p.text();
    return field_name(text);
}

std::ostream& operator<<(std::ostream& os, const field_name& p) { return os << p.text(); }

} // namespace trel
