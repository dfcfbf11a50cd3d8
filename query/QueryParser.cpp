#include "query/QueryParser.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "query/Constant.h"
#include "query/Count.h"
#include "query/Field.h"
#include "query/FieldComparison.h"
#include "query/Select.h"
#include "query/SelectAll.h"
#include "query/SequenceExpression.h"
#include "query/SequenceType.h"
#include "query/SetComparison.h"

namespace trel {

namespace {

// An operand the grammar guarantees; its absence is a fault of the parser.
template <class T>
std::unique_ptr<T> take(ParserStack& stack)
{
    T* t = stack.pop<T>();
    if (!t)
        throw std::logic_error("query parser: unexpected expression on its stack");
    return std::unique_ptr<T>(t);
}

} // namespace

QueryParser::QueryParser(std::istream& in)
    : _tokenizer(in),
      pn_query(*this),
      tk_select(*this, "select"),
      tk_erase(*this, "erase"),
      tk_count(*this, "count"),
      tk_open_paren(*this, "("),
      tk_close_paren(*this, ")"),
      tk_open_angle(*this, "<"),
      tk_close_angle(*this, ">"),
      tk_open_brace(*this, "{"),
      tk_close_brace(*this, "}"),
      tk_comma(*this, ","),
      pn_type(*this),
      pn_constant(*this),
      pn_constants(*this),
      pn_field_name(*this),
      pn_set_expression(*this),
      pn_select_all(*this),
      pn_select(*this),
      pn_erase_all(*this),
      pn_erase(*this),
      pn_count_all(*this),
      pn_count(*this),
      pn_field_comparison(*this),
      pn_set_comparison(*this),
      pn_field_expression(*this),
      pn_value_expression(*this),
      pn_sequence_expression(*this),
      op_eq(*this, "eq"),
      op_neq(*this, "neq"),
      op_gt(*this, "gt"),
      op_lt(*this, "lt"),
      op_gte(*this, "gte"),
      op_lte(*this, "lte"),
      op_match(*this, "match"),
      op_in(*this, "in"),
      op_not_in(*this, "not_in"),
      op_any_in(*this, "any_in"),
      op_all_in(*this, "all_in"),
      op_noitemsin(*this, "noitemsin"),
      op_in_seq(*this, "in_seq"),
      op_set_union(*this, "set_union"),
      op_set_isect(*this, "set_isect"),
      op_set_diff(*this, "set_diff")
{
}

QueryParser::~QueryParser() = default;

Expression* QueryParser::parse()
{
    try {
        if (pn_query)
            return take<Expression>(_stack).release();
    } catch (...) {
        // A failure raised while building (or too deep a nesting) leaves
        // the expressions of the unfinished rules behind.
        _stack.clear();
        throw;
    }
    throw exception_query_error(_tokenizer.text(), _errors, _error_tokens, _error_expected);
}

std::string QueryParser::escape_string(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 8 + 2);
    for (const char c : text) {
        // The backslash too: otherwise a text ending in one would swallow
        // the closing quote and the rest of the query would read as query.
        if (c == '\'' || c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

void QueryParser::unexpected_token(const Tokenizer::token& token, ParserNode* node)
{
    _errors.push_back("Unexpected token '" + token._text + "', expected " + node->name() + " (line " +
                      std::to_string(token._line) + ", " + std::to_string(token._column) + ").");
    _error_tokens.push_back(token);
    _error_expected.push_back(node->name());
    if (_errors.size() != 1 || _stack.empty())
        return;
    const Expression* top = _stack.top();
    if (dynamic_cast<const TypeName*>(top)) {
        if (const std::string s = top->as_string(); !s.empty())
            _errors.push_back("Last parsed type name is '" + s + "'.");
    } else if (dynamic_cast<const Field*>(top)) {
        if (const std::string s = top->as_string(); !s.empty())
            _errors.push_back("Last parsed field name is '" + s + "'.");
    }
}

void QueryParser::clear_err()
{
    _errors.clear();
    _error_tokens.clear();
    _error_expected.clear();
}

template <class Parts>
bool QueryParser::attempt(Parts&& parts)
{
    _tokenizer.breakpoint();
    _stack.breakpoint();
    if (parts()) {
        _tokenizer.rmpoint();
        _stack.rmpoint();
        clear_err();
        return true;
    }
    _tokenizer.backstep();
    _stack.backstep();
    return false;
}

template <class Right>
bool QueryParser::build_field_comparison()
{
    std::unique_ptr<Right> right = take<Right>(_stack);
    std::unique_ptr<FieldExpression> left = take<FieldExpression>(_stack);
    auto* op = dynamic_cast<FieldComparison*>(_stack.top());
    if (!op)
        throw std::logic_error("query parser: comparison expected on its stack");
    op->set_args(left.release(), right.release());
    return true;
}

bool QueryParser::build_in_sequence()
{
    // The literal sets of one braced set, one per kind of literal.
    std::vector<std::unique_ptr<SequenceExpression>> sets;
    while (dynamic_cast<SequenceExpression*>(_stack.top()))
        sets.push_back(take<SequenceExpression>(_stack));
    std::reverse(sets.begin(), sets.end());
    std::unique_ptr<FieldExpression> field = take<FieldExpression>(_stack);
    auto* op = dynamic_cast<InSequence*>(_stack.top());
    if (!op || sets.empty())
        throw std::logic_error("query parser: in_seq expected on its stack");
    const field_name name = field->fieldname();
    op->set_args(field.release(), sets.front().release());
    if (sets.size() == 1)
        return true;
    // Texts, characters and truth values in one set: an in_seq for each
    // kind, joined. A value selects the same objects alone as in a set.
    std::unique_ptr<SetExpression> joined = take<SetExpression>(_stack);
    for (std::size_t i = 1; i < sets.size(); ++i) {
        auto next = std::make_unique<InSequence>(new Field(name), sets[i].get());
        sets[i].release();
        auto both = std::make_unique<SetUnion>(joined.get(), next.get());
        joined.release();
        next.release();
        joined = std::move(both);
    }
    _stack.push(joined.release());
    return true;
}

QueryParser::nesting::nesting(QueryParser& parser) : _parser(parser)
{
    if (++_parser._depth <= max_nesting)
        return;
    --_parser._depth;
    const Tokenizer::token at = _parser._tokenizer.get();
    _parser.clear_err();
    _parser._errors.push_back("Query nested deeper than " + std::to_string(max_nesting) + " levels (line " +
                              std::to_string(at._line) + ", " + std::to_string(at._column) + ").");
    throw exception_query_error(_parser._tokenizer.text(), _parser._errors, _parser._error_tokens,
                                _parser._error_expected);
}

QueryParser::PNToken::operator bool()
{
    const Tokenizer::token t = _parser._tokenizer.get();
    if (t._text == _text) {
        _parser.clear_err();
        return true;
    }
    _parser.unexpected_token(t, this);
    return false;
}

template <class T>
QueryParser::PNFieldComparisonFun<T>::operator bool()
{
    _parser._tokenizer.breakpoint();
    if (_keyword) {
        _parser._stack.push(new T());
        _parser._tokenizer.rmpoint();
        return true;
    }
    _parser._tokenizer.backstep();
    return false;
}

// A whole query.
QueryParser::PNQuery::operator bool()
{
    QueryParser& p = _parser;
    if (p.pn_select_all || p.pn_select || p.pn_count_all || p.pn_count || p.pn_erase_all || p.pn_erase) {
        p.clear_err();
        return true;
    }
    return false;
}

// The six forms of a query.
QueryParser::PNSelectAll::operator bool()
{
    QueryParser& p = _parser;
    return p.attempt([&] {
        if (!(p.tk_select && p.tk_open_angle && p.pn_type && p.tk_close_angle && p.tk_open_paren &&
              p.tk_close_paren))
            return false;
        std::unique_ptr<TypeName> type = take<TypeName>(p._stack);
        p._stack.push(new SelectAll(type->type(), SelectAll::no_limit, 0));
        return true;
    });
}

QueryParser::PNSelect::operator bool()
{
    QueryParser& p = _parser;
    return p.attempt([&] {
        if (!(p.tk_select && p.tk_open_angle && p.pn_type && p.tk_close_angle && p.tk_open_paren &&
              p.pn_set_expression && p.tk_close_paren))
            return false;
        std::unique_ptr<SetExpression> set = take<SetExpression>(p._stack);
        std::unique_ptr<TypeName> type = take<TypeName>(p._stack);
        auto root = std::make_unique<Select>(type->type(), set.get(), SelectAll::no_limit, 0);
        set.release();
        p._stack.push(root.release());
        return true;
    });
}

QueryParser::PNCountAll::operator bool()
{
    QueryParser& p = _parser;
    return p.attempt([&] {
        if (!(p.tk_count && p.tk_open_angle && p.pn_type && p.tk_close_angle && p.tk_open_paren &&
              p.tk_close_paren))
            return false;
        std::unique_ptr<TypeName> type = take<TypeName>(p._stack);
        p._stack.push(new CountAll(type->type()));
        return true;
    });
}

QueryParser::PNCount::operator bool()
{
    QueryParser& p = _parser;
    return p.attempt([&] {
        if (!(p.tk_count && p.tk_open_angle && p.pn_type && p.tk_close_angle && p.tk_open_paren &&
              p.pn_set_expression && p.tk_close_paren))
            return false;
        std::unique_ptr<SetExpression> set = take<SetExpression>(p._stack);
        std::unique_ptr<TypeName> type = take<TypeName>(p._stack);
        auto root = std::make_unique<Count>(type->type(), set.get());
        set.release();
        p._stack.push(root.release());
        return true;
    });
}

QueryParser::PNEraseAll::operator bool()
{
    QueryParser& p = _parser;
    return p.attempt([&] {
        if (!(p.tk_erase && p.tk_open_angle && p.pn_type && p.tk_close_angle && p.tk_open_paren &&
              p.tk_close_paren))
            return false;
        std::unique_ptr<TypeName> type = take<TypeName>(p._stack);
        p._stack.push(new EraseAll(type->type()));
        return true;
    });
}

QueryParser::PNErase::operator bool()
{
    QueryParser& p = _parser;
    return p.attempt([&] {
        if (!(p.tk_erase && p.tk_open_angle && p.pn_type && p.tk_close_angle && p.tk_open_paren &&
              p.pn_set_expression && p.tk_close_paren))
            return false;
        std::unique_ptr<SetExpression> set = take<SetExpression>(p._stack);
        std::unique_ptr<TypeName> type = take<TypeName>(p._stack);
        auto root = std::make_unique<Erase>(type->type(), set.get());
        set.release();
        p._stack.push(root.release());
        return true;
    });
}

// A set. A braced literal set is no set: it stands only as the
// operand of in_seq, so that no select, count, erase, set operation or
// membership test is ever built around one.
QueryParser::PNSetExpression::operator bool()
{
    QueryParser& p = _parser;
    const nesting level(p);
    if (p.pn_set_comparison || p.pn_field_comparison || p.pn_select_all || p.pn_select) {
        p.clear_err();
        return true;
    }
    return false;
}

// set_union, set_isect or set_diff of two sets.
QueryParser::PNSetComparison::operator bool()
{
    QueryParser& p = _parser;
    return p.attempt([&] {
        if (!((p.op_set_union || p.op_set_isect || p.op_set_diff) && p.tk_open_paren && p.pn_set_expression &&
              p.tk_comma && p.pn_set_expression && p.tk_close_paren))
            return false;
        std::unique_ptr<SetExpression> right = take<SetExpression>(p._stack);
        std::unique_ptr<SetExpression> left = take<SetExpression>(p._stack);
        auto* op = dynamic_cast<SetComparison*>(p._stack.top());
        if (!op)
            throw std::logic_error("query parser: set operation expected on its stack");
        op->set_args(left.release(), right.release());
        return true;
    });
}

// A value operator with a field and a value, else a membership
// operator with a field and a set, or in_seq with a field and a literal set.
QueryParser::PNFieldComparison::operator bool()
{
    QueryParser& p = _parser;
    const bool value_form = p.attempt([&] {
        return (p.op_eq || p.op_neq || p.op_gt || p.op_lt || p.op_gte || p.op_lte || p.op_match) &&
               p.tk_open_paren && p.pn_field_expression && p.tk_comma && p.pn_value_expression &&
               p.tk_close_paren && p.build_field_comparison<ValueExpression>();
    });
    if (value_form)
        return true;
    return p.attempt([&] {
        if (p.op_in || p.op_not_in || p.op_any_in || p.op_all_in || p.op_noitemsin)
            return p.tk_open_paren && p.pn_field_expression && p.tk_comma && p.pn_set_expression &&
                   p.tk_close_paren && p.build_field_comparison<SetExpression>();
        return p.op_in_seq && p.tk_open_paren && p.pn_field_expression && p.tk_comma &&
               p.pn_sequence_expression && p.tk_close_paren && p.build_in_sequence();
    });
}

// A field.
QueryParser::PNFieldExpression::operator bool()
{
    QueryParser& p = _parser;
    if (p.pn_field_name) {
        p.clear_err();
        return true;
    }
    return false;
}

// A field name, one identifier.
QueryParser::PNFieldName::operator bool()
{
    QueryParser& p = _parser;
    return p.attempt([&] {
        const Tokenizer::token t = p._tokenizer.get();
        if (t._type != Tokenizer::token::identifier) {
            p.unexpected_token(t, this);
            return false;
        }
        p._stack.push(new Field(field_name(t._text)));
        return true;
    });
}

// A value, a literal or a count.
QueryParser::PNValueExpression::operator bool()
{
    QueryParser& p = _parser;
    const nesting level(p);
    if (p.pn_constant || p.pn_count_all || p.pn_count) {
        p.clear_err();
        return true;
    }
    return false;
}

// A braced literal set. Its texts and numbers make one typed set of texts;
// its characters (one-character texts) and its truth values each make a set
// of their own, pushed after the texts' (build_in_sequence joins them).
QueryParser::PNSequenceExpression::operator bool()
{
    QueryParser& p = _parser;
    return p.attempt([&] {
        const std::uint64_t base = p._stack.size();
        if (!(p.tk_open_brace && p.pn_constants && p.tk_close_brace))
            return false;
        std::vector<std::string> texts;
        auto characters = std::make_unique<SequenceType<char>>();
        auto truths = std::make_unique<SequenceType<bool>>();
        while (p._stack.size() > base) {
            const std::unique_ptr<ValueExpression> item = take<ValueExpression>(p._stack);
            if (auto* text = dynamic_cast<Constant<std::string>*>(item.get()))
                texts.push_back(text->literal());
            else if (auto* character = dynamic_cast<Constant<char>*>(item.get()))
                characters->insert(&character->literal());
            else if (auto* truth = dynamic_cast<Constant<bool>*>(item.get()))
                truths->insert(&truth->literal());
            else
                throw std::logic_error("query parser: unexpected literal on its stack");
        }
        const bool other_sets = !characters->values().empty() || !truths->values().empty();
        if (!texts.empty() || !other_sets) {
            std::reverse(texts.begin(), texts.end());
            auto sequence = std::make_unique<SequenceExpression>();
            sequence->consume(obj_ref(cls_reg::get_cls<std::vector<std::string>>(), &texts));
            p._stack.push(sequence.release());
        }
        if (!characters->values().empty())
            p._stack.push(new SequenceExpression(std::move(characters)));
        if (!truths->values().empty())
            p._stack.push(new SequenceExpression(std::move(truths)));
        return true;
    });
}

// A literal: a number or a quoted text, kept as its text; a quoted text of
// exactly one character, a character; true or false, a truth value.
QueryParser::PNConstant::operator bool()
{
    QueryParser& p = _parser;
    return p.attempt([&] {
        const Tokenizer::token t = p._tokenizer.get();
        if (t._type == Tokenizer::token::quoted_string && t._text.size() == 1) {
            p._stack.push(new Constant<char>(t._text.front()));
            return true;
        }
        if (t._type == Tokenizer::token::identifier && (t._text == "true" || t._text == "false")) {
            p._stack.push(new Constant<bool>(t._text == "true"));
            return true;
        }
        if (t._type != Tokenizer::token::number && t._type != Tokenizer::token::quoted_string) {
            p.unexpected_token(t, this);
            return false;
        }
        p._stack.push(new Constant<std::string>(t._text));
        return true;
    });
}

// Literals separated by commas. Read as a loop rather than by
// recursion, so that a long list cannot exhaust the stack; a comma not
// followed by a literal is left unread and its failure forgotten, as when
// the rule falls back to a single literal.
QueryParser::PNConstants::operator bool()
{
    QueryParser& p = _parser;
    return p.attempt([&] {
        if (!p.pn_constant)
            return false;
        for (;;) {
            p._tokenizer.breakpoint();
            p._stack.breakpoint();
            if (p.tk_comma && p.pn_constant) {
                p._tokenizer.rmpoint();
                p._stack.rmpoint();
                continue;
            }
            p._tokenizer.backstep();
            p._stack.backstep();
            p.clear_err();
            return true;
        }
    });
}

// A class name: an identifier, or any class id as a quoted text (one that
// holds '<', ',' or a blank, as template classes do).
QueryParser::PNType::operator bool()
{
    QueryParser& p = _parser;
    return p.attempt([&] {
        const Tokenizer::token t = p._tokenizer.get();
        const bool quoted = t._type == Tokenizer::token::quoted_string && !t._text.empty();
        if (t._type != Tokenizer::token::identifier && !quoted) {
            p.unexpected_token(t, this);
            return false;
        }
        p._stack.push(new TypeName(cls_id(t._text)));
        return true;
    });
}

} // namespace trel
