#pragma once
// The escape table of XML text and attribute values.

namespace trel {

template <class C>
struct char_traits;

template <>
struct char_traits<char> {
    // Each entry is the character to escape followed by its entity name (what
    // follows '&'); an empty entry ends the table. The names begin with
    // different letters, so at most one can complete at a time. Quotation
    // marks are not escaped: no attribute value of the format holds one.
    static constexpr const char* escape_sequences[] = {"<lt;", ">gt;", "&amp;", ""};
};

} // namespace trel
