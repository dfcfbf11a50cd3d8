/*
 * Builds the whole message of a tag error at construction, so what() only returns a stored string.
 */
#include "srl/xml/xml_syntax_exceptions.h"

#include <fmt/format.h>

namespace trel {

// _message reads _text, so _text must stay declared first; a null text becomes empty.
exception_kmv_xmlnode_base::exception_kmv_xmlnode_base(const char* text, unsigned long row,
                                                       unsigned long col)
    : _text(text ? text : ""), _row(row), _col(col), _message(fmt::format("{} on row {} col {}", _text, row, col))
{
}


exception_kmv_xmlnode_base::~exception_kmv_xmlnode_base() = default;
exeption_expected_assignment::~exeption_expected_assignment() = default;
exeption_expected_quotation::~exeption_expected_quotation() = default;

} // namespace trel
