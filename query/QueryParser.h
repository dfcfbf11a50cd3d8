#pragma once
// Reads one query from a character stream and builds its expression tree:
//
//     select<C>()          select<C>(set)        count<C>()     count<C>(set)
//     erase<C>()           erase<C>(set)
//
// where C is a class id, written as it is when it is a name (letters,
// digits, '_', '.' and ':'), or quoted ('h2::Box<int, std::string>')
// otherwise, and a set is a field comparison such as eq(field, value) or
// in(field, set), a set operation such as set_union(set, set), or a nested
// select; a value is a literal or a count; in_seq(field, {literal, ...})
// compares a field with a literal set. A braced literal set stands only there.
//
// Literals: a number or a quoted text stays its text, a
// Constant<std::string> (how a text compares with a field is the server's
// business); a quoted text of exactly one character is a character, a
// Constant<char>, so that an 8-bit member can tell 'A' from 65; true and
// false are Constant<bool>. A braced set holds one typed set per kind of
// literal in it.
//
// A recursive-descent parser with backtracking: each grammar rule is a node
// that tries to match at the current token and, when it fails, restores the
// token position and destroys what it built. Every successful match clears
// the error messages, so a syntax error lists the failures since the last
// progress.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "query/Expression.h"
#include "query/ParserStack.h"
#include "query/Tokenizer.h"
#include "query/exception_query_error.h"

namespace trel {

class Equals;
class NotEquals;
class GreaterThan;
class LowerThan;
class GreaterThanEquals;
class LowerThanEquals;
class Match;
class In;
class NotIn;
class AnyItemsIn;
class AllItemsIn;
class NoItemsIn;
class InSequence;
class SetUnion;
class SetISect;
class SetDiff;

class QueryParser {
public:
    // The deepest nesting of sets and values in a query; deeper text is a
    // syntax error, so that no input can exhaust the stack.
    static constexpr int max_nesting = 128;

    class ParserNode {
    public:
        explicit ParserNode(QueryParser& parser) : _parser(parser) {}
        ParserNode(const ParserNode&) = delete;
        ParserNode& operator=(const ParserNode&) = delete;
        virtual ~ParserNode() = default;

        // The item that error messages say was expected.
        virtual std::string name() const = 0;

    protected:
        QueryParser& _parser;
    };

    // A token whose text is the expected one; its kind is not looked at.
    class PNToken final : public ParserNode {
    public:
        PNToken(QueryParser& parser, std::string text) : ParserNode(parser), _text(std::move(text)) {}
        std::string name() const override { return _text; }
        explicit operator bool();

    private:
        std::string _text;
    };

    // The operator of one comparison class: matches its keyword and pushes a
    // new comparison without operands.
    template <class T>
    class PNFieldComparisonFun final : public ParserNode {
    public:
        PNFieldComparisonFun(QueryParser& parser, const char* keyword) : ParserNode(parser), _keyword(parser, keyword)
        {
        }
        std::string name() const override { return _keyword.name(); }
        explicit operator bool();

    private:
        PNToken _keyword;
    };

    // The other rules. Each operator bool matches the rule at the current
    // token and leaves its result on top of the stack, or leaves token
    // position and stack as they were and answers false.
#define TREL_PARSER_NODE(node, text)                                                                         \
    class node final : public ParserNode {                                                                   \
    public:                                                                                                  \
        explicit node(QueryParser& parser) : ParserNode(parser) {}                                           \
        std::string name() const override { return text; }                                                  \
        explicit operator bool();                                                                            \
    }
    TREL_PARSER_NODE(PNQuery, "query");
    TREL_PARSER_NODE(PNType, "type identifier");
    TREL_PARSER_NODE(PNConstant, "constant");
    TREL_PARSER_NODE(PNConstants, "constants");
    TREL_PARSER_NODE(PNFieldName, "field identifier");
    TREL_PARSER_NODE(PNSetExpression, "set expression");
    TREL_PARSER_NODE(PNSelectAll, "selectall");
    TREL_PARSER_NODE(PNSelect, "select");
    TREL_PARSER_NODE(PNEraseAll, "eraseall");
    TREL_PARSER_NODE(PNErase, "erase");
    TREL_PARSER_NODE(PNCountAll, "countall");
    TREL_PARSER_NODE(PNCount, "count");
    TREL_PARSER_NODE(PNFieldComparison, "field comparison");
    TREL_PARSER_NODE(PNSetComparison, "set comparison");
    TREL_PARSER_NODE(PNFieldExpression, "field expression");
    TREL_PARSER_NODE(PNValueExpression, "value expression");
    TREL_PARSER_NODE(PNSequenceExpression, "sequence");
#undef TREL_PARSER_NODE

    // The stream must outlive the parser.
    explicit QueryParser(std::istream& in);
    QueryParser(const QueryParser&) = delete;
    QueryParser& operator=(const QueryParser&) = delete;
    ~QueryParser();

    // Parses one query. The root (a SelectAll, Select, CountAll, Count,
    // EraseAll or Erase) is the caller's. Raises exception_query_error when
    // the text is no query; nothing built on the way is left. Text after the
    // query is not read.
    Expression* parse();

    // The number of characters consumed: after a successful parse the offset
    // just past the query, after a failed one the end of the furthest token
    // read.
    std::int32_t query_end() const { return _tokenizer.pos(); }

    // The text with a backslash before every quote of either kind and before
    // every backslash, so that placed between quotes in a query it reads
    // back as exactly the text.
    static std::string escape_string(const std::string& text);

    // Records one syntax error.
    void unexpected_token(const Tokenizer::token& token, ParserNode* node);
    void clear_err();

private:
    // Runs the parts of a rule between breakpoints of tokenizer and stack:
    // kept when they all match, rolled back otherwise.
    template <class Parts>
    bool attempt(Parts&& parts);
    // The operator node on top of the stack takes the two operands below it.
    template <class Right>
    bool build_field_comparison();
    // The in_seq node on the stack takes its field and literal sets; sets of
    // several kinds of literal make a union of in_seq nodes in its place.
    bool build_in_sequence();
    // One more level of nesting while it lives; a syntax error past
    // max_nesting.
    class nesting {
    public:
        explicit nesting(QueryParser& parser);
        nesting(const nesting&) = delete;
        nesting& operator=(const nesting&) = delete;
        ~nesting() { --_parser._depth; }

    private:
        QueryParser& _parser;
    };

    Tokenizer _tokenizer;
    ParserStack _stack;
    std::vector<std::string> _errors;
    std::vector<Tokenizer::token> _error_tokens;
    // The item expected at each of _error_tokens.
    std::vector<std::string> _error_expected;
    int _depth = 0;

public:
    // The grammar. The shell reads the expected texts of the token nodes, for
    // example those of "<" and ">" when it completes a class name.
    PNQuery pn_query;
    PNToken tk_select;
    PNToken tk_erase;
    PNToken tk_count;
    PNToken tk_open_paren;
    PNToken tk_close_paren;
    PNToken tk_open_angle;
    PNToken tk_close_angle;
    PNToken tk_open_brace;
    PNToken tk_close_brace;
    PNToken tk_comma;
    PNType pn_type;
    PNConstant pn_constant;
    PNConstants pn_constants;
    PNFieldName pn_field_name;
    PNSetExpression pn_set_expression;
    PNSelectAll pn_select_all;
    PNSelect pn_select;
    PNEraseAll pn_erase_all;
    PNErase pn_erase;
    PNCountAll pn_count_all;
    PNCount pn_count;
    PNFieldComparison pn_field_comparison;
    PNSetComparison pn_set_comparison;
    PNFieldExpression pn_field_expression;
    PNValueExpression pn_value_expression;
    PNSequenceExpression pn_sequence_expression;
    PNFieldComparisonFun<Equals> op_eq;
    PNFieldComparisonFun<NotEquals> op_neq;
    PNFieldComparisonFun<GreaterThan> op_gt;
    PNFieldComparisonFun<LowerThan> op_lt;
    PNFieldComparisonFun<GreaterThanEquals> op_gte;
    PNFieldComparisonFun<LowerThanEquals> op_lte;
    PNFieldComparisonFun<Match> op_match;
    PNFieldComparisonFun<In> op_in;
    PNFieldComparisonFun<NotIn> op_not_in;
    PNFieldComparisonFun<AnyItemsIn> op_any_in;
    PNFieldComparisonFun<AllItemsIn> op_all_in;
    PNFieldComparisonFun<NoItemsIn> op_noitemsin;
    PNFieldComparisonFun<InSequence> op_in_seq;
    PNFieldComparisonFun<SetUnion> op_set_union;
    PNFieldComparisonFun<SetISect> op_set_isect;
    PNFieldComparisonFun<SetDiff> op_set_diff;
};

} // namespace trel
