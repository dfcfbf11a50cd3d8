// Query texts come from users at the shell and from programs. Any bytes
// given to the parser must give a tree or exception_query_error, and nothing
// else: no crash, no leak, no other failure; where the query ends lies within
// the input; every message has the fixed form; a tree parses again from the
// text the parser consumed, and reads back from its bytes as the same tree.
//
// Input: the query text. Its bytes also serve as a value placed, escaped,
// between quotes in a query, which must read back as exactly that value.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "query/Constant.h"
#include "query/FieldComparison.h"
#include "query/QueryParser.h"
#include "query/Select.h"
#include "query/query_tree.h"
#include "query/tests/tree_printer.h"
#include "trel/rfx.h"

namespace query_text_fuzz {

void text_fuzz_check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

bool message_has_form(const std::string& m)
{
    const auto ends_with = [&](const char* tail) {
        const std::string t(tail);
        return m.size() >= t.size() && m.compare(m.size() - t.size(), t.size(), t) == 0;
    };
    if (m.rfind("Unexpected token '", 0) == 0)
        return m.find("', expected ") != std::string::npos && m.find(" (line ") != std::string::npos &&
               ends_with(").");
    if (m.rfind("Last parsed type name is '", 0) == 0 || m.rfind("Last parsed field name is '", 0) == 0)
        return ends_with("'.");
    return m.rfind("Query nested deeper than ", 0) == 0 && ends_with(").");
}

// The tree's text, or empty when the text is no query.
std::string parse_text(const std::string& text, std::int32_t* end, std::unique_ptr<trel::Expression>* tree)
{
    std::istringstream in(text);
    trel::QueryParser parser(in);
    try {
        std::unique_ptr<trel::Expression> root(parser.parse());
        text_fuzz_check(root != nullptr, "a parse gave no tree");
        *end = parser.query_end();
        const std::string printed = querytest::print_tree(root.get());
        if (tree)
            *tree = std::move(root);
        return printed;
    } catch (const trel::exception_query_error& e) {
        *end = parser.query_end();
        text_fuzz_check(!e.errors().empty(), "a syntax error without message");
        for (const std::string& m : e.errors())
            text_fuzz_check(message_has_form(m), "a message out of form");
        return {};
    }
}

void check_escaped(const std::string& value)
{
    const std::string text = "select<A>(eq(f, '" + trel::QueryParser::escape_string(value) + "'))";
    std::istringstream in(text);
    trel::QueryParser parser(in);
    const std::unique_ptr<trel::Expression> root(parser.parse());
    text_fuzz_check(parser.query_end() == static_cast<std::int32_t>(text.size()), "an escaped value ended early");
    const auto* select = dynamic_cast<const trel::Select*>(root.get());
    const auto* eq = select ? dynamic_cast<const trel::Equals*>(select->filter()) : nullptr;
    // A text of one character is read as that character.
    const auto* constant = eq ? dynamic_cast<const trel::Constant<std::string>*>(eq->right()) : nullptr;
    const auto* character = eq ? dynamic_cast<const trel::Constant<char>*>(eq->right()) : nullptr;
    text_fuzz_check(value.size() == 1 ? character && character->literal() == value.front()
                                      : constant && constant->literal() == value,
                    "an escaped value read back otherwise");
}

} // namespace query_text_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace query_text_fuzz;
    static const bool ready = (trel::init(), true);
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::int32_t end = 0;
    std::unique_ptr<trel::Expression> tree;
    const std::string printed = parse_text(text, &end, &tree);
    text_fuzz_check(end >= 0 && static_cast<std::size_t>(end) <= size, "the query ends outside the input");
    if (tree) {
        std::int32_t again_end = 0;
        text_fuzz_check(parse_text(text.substr(0, end), &again_end, nullptr) == printed,
                        "the consumed text parses otherwise");
        text_fuzz_check(again_end == end, "the consumed text ends elsewhere");
        std::ostringstream bytes;
        trel::write_query_tree(bytes, *tree);
        text_fuzz_check(querytest::print_tree(trel::read_query_tree(bytes.str()).get()) == printed,
                        "the tree reads back otherwise");
    }
    check_escaped(text);
    return 0;
}
