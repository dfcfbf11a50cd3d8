#pragma once
// Malformed tags in an XML document. These derive from the standard exception
// class directly, not from trel::exception: handlers that catch the
// serialization failures let them through to the caller of the reader.

#include <exception>
#include <string>

namespace trel {

// Holds "<text> on row <row> col <col>", the reader's position when it met
// the fault.
class exception_kmv_xmlnode_base : public std::exception {
public:
    exception_kmv_xmlnode_base(const char* text, unsigned long row, unsigned long col);
    ~exception_kmv_xmlnode_base() override;

    const char* what() const noexcept override { return _message.c_str(); }
    // What is wrong, without the position; and the position.
    const std::string& text() const { return _text; }
    unsigned long row() const { return _row; }
    unsigned long col() const { return _col; }

private:
    std::string _text;
    unsigned long _row;
    unsigned long _col;
    std::string _message;
};


// The texts the element reader gives them: what is wrong, in words (the
// position follows).
inline constexpr const char* xml_expected_assignment_text = "XML attribute name not followed by '='";
inline constexpr const char* xml_expected_quotation_text =
    "XML attribute value not begun by a quotation mark or an apostrophe";

// An attribute name not followed by '=' (a '>' in or right after the name,
// the end of the input inside a start tag).
class exeption_expected_assignment : public exception_kmv_xmlnode_base {
public:
    using exception_kmv_xmlnode_base::exception_kmv_xmlnode_base;
    ~exeption_expected_assignment() override;
};

// An attribute value that does not begin with a quotation mark or an apostrophe.
class exeption_expected_quotation : public exception_kmv_xmlnode_base {
public:
    using exception_kmv_xmlnode_base::exception_kmv_xmlnode_base;
    ~exeption_expected_quotation() override;
};

} // namespace trel
