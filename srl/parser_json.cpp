// The JSON reader: parse and the constructs that hold others (objects, pairs,
// arrays) and the constants. Strings and numbers: srl/json/json_scalars.cpp.

#include "srl/parser_json.h"

#include <charconv>
#include <ios>
#include <system_error>
#include <utility>

#include "rfx/exceptions.h"
#include "rfx/runtime/ext_node_containers.h"
#include "rfx/runtime/ext_node_leaf.h"
#include "rfx/field_name.h"
#include "rfx/runtime/internalized_views.h"
#include "rfx/objects/obj_id.h"
#include "rfx/types/type_desc.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/json/format_json.h"

namespace trel {

// Reads JSON text by recursive descent with one character of lookahead, storing values in the
// caller's instance as they are met. parse resets the state of one run and starts the outer
// object; pairs choose a layout node by key and pass it to the value reader, which tries the kinds
// of value in turn. The class pair allocates the instance, so pairs that choose its version must
// come earlier, and members ahead of it are read without being stored. The string and number
// readers are shared and keep just their latest text. Failures are thrown without a position,
// which parse adds.
parser_json::exception_parse_error::exception_parse_error(std::string reason)
    : _reason(std::move(reason)), _what("JSON text not readable: " + _reason)
{
}

// `_what` is built from `_reason` because `reason` has already been moved from. This needs
// `_reason` to be declared ahead of `_what` in the class, since members are initialized in
// declaration order.
parser_json::exception_parse_error::exception_parse_error(std::string reason, std::uint64_t offset)
    : _reason(std::move(reason)), _offset(offset),
      _what("JSON text not readable at byte offset " + std::to_string(offset) + ": " + _reason)
{
}

parser_json::exception_parse_error::~exception_parse_error() = default;
parser_json::layouts::~layouts() = default;

exception_expected_key_or_value::exception_expected_key_or_value() : _text("expected key or value") {}
exception_expected_key_or_value::~exception_expected_key_or_value() = default;

namespace {

// Accepts vertical tab and form feed besides the four blanks of the JSON grammar. The end-of-input
// value is not a blank, which is what stops the loop in token().
bool json_is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

// ---- input ------------------------------------------------------------------

int parser_json::input::peek()
{
    const int c = _buffer.sgetc();
    // Remembered because the buffer is read directly and the stream's flags do not change by
    // themselves. parse uses it to set eofbit and to choose the message for a text that breaks
    // off.
    if (c == eof())
        _saw_end = true;
    return c;
}

// Skips blanks and returns the next character without consuming it. Repeated calls give the same
// answer, so json_value can offer one position to several readers.
int parser_json::input::token()
{
    for (;;) {
        const int c = peek();
        if (!json_is_blank(c))
            return c;
        skip();
    }
}

// ---- parser -------------------------------------------------------------------

namespace {

// The registry's layouts of described classes, built on first use.
class parser_json_registry_layouts final : public parser_json::layouts {
public:
    explicit parser_json_registry_layouts(srl_bin_reg& reg) : _reg(reg) {}
    const ext_node_object* get_ext_node(const cls_id& id) override { return _reg.get_ext_node(id); }
    const ext_node_object* get_ext_node(const cls_id& id, const parser_json::stored_version& which) override
    {
        // The qualified call runs the base version, which compares the class version with that of
        // the plain layout. An unqualified call would come back to this override.
        if (!which.serializer)
            return layouts::get_ext_node(id, which);
        const ext_node_object* layout = _reg.get_ext_node(*which.serializer);
        // A serializer id finds a layout by itself, whatever class the text names. The layout is
        // used only if its class is the one asked for and, where a version is given too, that
        // agrees as well; otherwise the null makes layout_of throw.
        const bool fits = layout && layout->type() && layout->type()->id() == id &&
                          (!which.version || layout->type()->version() == *which.version);
        return fits ? layout : nullptr;
    }

private:
    srl_bin_reg& _reg;
};

} // namespace

parser_json::parser_json() : parser_json(srl_bin_reg::instance()) {}

// `_layouts` is initialized from `*_registry_layouts`, so the owning pointer must be declared
// before it in the class.
parser_json::parser_json(srl_bin_reg& reg)
    : _registry_layouts(std::make_unique<parser_json_registry_layouts>(reg)), _layouts(*_registry_layouts),
      _true(*this, json_true, &ext_node::set_true), _false(*this, json_false, &ext_node::set_false),
      _null(*this, json_null, &ext_node::set_null)
{
}

// No registry is involved here: layouts come from the caller's source.
parser_json::parser_json(layouts& source)
    : _layouts(source), _true(*this, json_true, &ext_node::set_true), _false(*this, json_false, &ext_node::set_false),
      _null(*this, json_null, &ext_node::set_null)
{
}

parser_json::~parser_json() = default;

// Knows no position; parse catches the exception and throws it again with the byte offset.
void parser_json::fail(const char* reason) { throw exception_parse_error(reason); }

parser_json::depth_guard::depth_guard(parser_json& parser) : _parser(parser)
{
    // Objects and arrays share this limit, which bounds the recursion and so the stack a text can
    // use up. The check comes before the count because a constructor that throws gets no
    // destructor call to undo it.
    if (_parser._depth >= max_depth)
        fail("objects and arrays nested too deeply");
    ++_parser._depth;
}

// The fallback for a source that knows one layout per class. It meets a version request only if
// that layout has the very version: asking for 3 where the class is at 2 gives null.
const ext_node_object* parser_json::layouts::get_ext_node(const cls_id& id, const stored_version& which)
{
    const ext_node_object* layout = get_ext_node(id);
    if (!layout || !layout->type() || (which.version && layout->type()->version() != *which.version))
        return nullptr;
    // A request by serializer id cannot be checked here, so it is refused; returning the layout
    // could decode the members with the wrong shape.
    return which.serializer ? nullptr : layout;
}

// Does not return null: a class, version or serializer that cannot be found ends in
// exception_unknown_type. The version pairs read so far, held in `_version`, decide which lookup
// is used.
const ext_node_object* parser_json::layout_of(const cls_id& id)
{
    if (!_version.named()) {
        if (const ext_node_object* layout = _layouts.get_ext_node(id))
            return layout;
        throw exception_unknown_type(id);
    }
    if (const ext_node_object* layout = _layouts.get_ext_node(id, _version))
        return layout;
    // The version is dereferenced only when no serializer is set, which relies on named() being
    // true just when at least one of the two is there. The result is added to the class name, as
    // in "t::B (version 3)".
    const std::string which = _version.serializer ? "serializer " + static_cast<std::string>(*_version.serializer)
                                                  : "version " + std::to_string(_version.version->value());
    throw exception_unknown_type(cls_id(id.text() + " (" + which + ")"));
}

// Returns false if the stream is not ready or the next non-blank character does not open an
// object; that character stays unread. A broken object throws instead, and the instance may then
// hold the members read so far. The instance must come without a layout, since the class pair
// refuses one that already has it.
bool parser_json::parse(std::istream& in, internalized_instance& instance)
{
    // The second argument keeps the sentry from skipping blanks; token() does that, so that the
    // blanks count as consumed and an end of input is noticed.
    const std::istream::sentry ready(in, true);
    if (!ready || !in.rdbuf()) {
        in.setf(std::ios::skipws);
        return false;
    }
    input source(*in.rdbuf());
    // Where the object begins, for the position of a failure; a stream that
    // cannot tell counts from here.
    const std::streamoff start = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
    _instance = &instance;
    // A version left from an earlier object would otherwise choose the layout of this one.
    _version = {};
    _depth = 0;
    // The stream learns where its buffer ended; it skips white space again,
    // as after any token read.
    auto settle = [&](bool found) {
        _instance = nullptr;
        in.setf(std::ios::skipws);
        if (source.saw_end())
            in.setstate(found ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
    };
    bool found = false;
    try {
        // The outer object starts without a node; its class pair supplies one.
        found = _object(source, nullptr, instance);
    } catch (const exception_parse_error& failure) {
        // Passing true leaves failbit out, since the exception already reports the failure; eofbit
        // is still set if the end was reached.
        settle(true);
        // An object starting at byte 40 that fails after 12 consumed bytes is reported at 52. If
        // the end was seen, that reason replaces the original one, because a missing bracket or
        // comma is then only a consequence.
        const std::uint64_t at = (start >= 0 ? static_cast<std::uint64_t>(start) : 0) + source.consumed();
        throw exception_parse_error(source.saw_end() ? "the text ends inside an object" : failure.reason(), at);
    } catch (...) {
        settle(true);
        throw;
    }
    // At the end of input without an object both eofbit and failbit are set, so a loop testing the
    // stream stops.
    settle(found);
    if (!found)
        return false;
    // An object that ends up without a usable id gets a generated one, so a successful parse does
    // not leave a null or na id.
    if (instance.id() == obj_id::null() || instance.id() == obj_id::na()) {
        obj_id id;
        instance.id(id.generate());
    }
    return true;
}

// ---- objects and pairs --------------------------------------------------------

bool parser_json::json_object::operator()(input& in, const ext_node* node, internalized_object& target)
{
    // Returning false has consumed nothing but blanks, so the caller may try another kind of value
    // at the same place.
    if (in.token() != object_begin)
        return false;
    const depth_guard open(_parser);
    in.skip();
    _parser._members(in, node, target);
    // Also catches a missing comma: in {"a" : 1 "b" : 2} the member loop stops at the second key,
    // which is not a closing brace.
    if (in.token() != object_end)
        fail("expected ',' or '}' after a member");
    in.skip();
    return true;
}

bool parser_json::json_members::operator()(input& in, const ext_node* node, internalized_object& target)
{
    for (;;) {
        // The node is taken over from each pair: after the class pair it is the new layout, and
        // the members that follow are looked up in it. A pair may be absent, so {} and a comma
        // before the closing brace are both accepted.
        node = _parser._pair(in, node, target);
        if (in.token() != member_separator)
            return true;
        in.skip();
    }
}

const ext_node* parser_json::json_pair::operator()(input& in, const ext_node* node, internalized_object& target)
{
    // The shared string reader, called without a node, just keeps the text. The next string read
    // replaces it, so the key must be used before the value is read.
    json_string& key = _parser._string;
    if (!key(in, nullptr, target))
        return node;
    if (in.token() != pair_separator)
        fail("expected ':' after a key");
    in.skip();

    // The keys of the format are keys of the outer object only; inside an
    // embedded value they are member names like any other.
    if (_parser._depth == 1 && &target == _parser._instance) {
        const std::string& k = key.text();
        if (k == format_json::json_key_objectid || k == format_json::json_key_contentversion ||
            k == format_json::json_key_class || k == format_json::json_key_classversion ||
            k == format_json::json_key_serializer)
            return special(in, node);
    }

    // There is no layout yet, or this object is being dropped. The value is still read in full so
    // that the position moves past it.
    if (!node) {
        _parser._value(in, nullptr, target);
        return node;
    }
    if (!node->type()) {
        // entries() passes this kind of node together with a map_pair_object, which is what makes
        // the static_cast of the target valid.
        if (const auto* pair = dynamic_cast<const ext_node_map_pair*>(node)) {
            auto& entry = static_cast<map_pair_object&>(target);
            const std::string& k = key.text();
            // Key and value may come in either order, and one left out keeps what the new entry
            // started with. Any other name throws.
            if (k == format_json::json_key_key) {
                internalized_object handle = entry.key();
                _parser._value(in, pair->key_node(), handle);
            } else if (k == format_json::json_key_value) {
                internalized_object handle = entry.value();
                _parser._value(in, pair->value_node(), handle);
            } else {
                throw exception_expected_key_or_value();
            }
            return node;
        }
    }
    // An object given for a member that is not a class, such as {"a" : 1} for an integer, leaves
    // `cls` null. Its contents are then read without a member, and the refusal of unknown names
    // does not apply.
    const auto* cls = dynamic_cast<const ext_node_class*>(node);
    const ext_node* member = cls ? cls->find(field_name(key.text())) : nullptr;
    if (cls && !member && _parser._refuse_unknown)
        throw exception_parse_error("class " + (cls->type() ? cls->type()->id().text() : std::string("?")) +
                                    " has no member \"" + key.text() + "\"");
    // The target stays the enclosing object; the member's node locates its own part in it.
    _parser._value(in, member, target);
    return node;
}

// Handles the header pairs of the outer object. Only the class pair returns a new node; the others
// hand back the one they were given.
const ext_node* parser_json::json_pair::special(input& in, const ext_node* node)
{
    internalized_instance& instance = *_parser._instance;
    // The key is still the string reader's text; copy what decides before
    // the value replaces it.
    const std::string& k = _parser._string.text();
    const bool is_id = k == format_json::json_key_objectid;
    const bool is_version = k == format_json::json_key_contentversion;
    const bool is_class_version = k == format_json::json_key_classversion;
    const bool is_serializer = k == format_json::json_key_serializer;
    internalized_object none;
    const int c = in.token();

    if (is_class_version || is_serializer) {
        // It decides the layout, so it must come before the class.
        if (instance.node())
            fail("the class version comes after the class");
        if (is_class_version) {
            if (!json_number::starts(c))
                fail("the class version is not a number");
            _parser._number(in, nullptr, none);
            const std::string& text = _parser._number.text();
            std::uint32_t version = 0;
            // The whole text must be one unsigned 32-bit number: 3 passes, while 3.5 stops at the
            // point, -1 is no unsigned number and 4294967296 is out of range.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
            if (error != std::errc() || end != text.data() + text.size())
                fail("the class version is not a version number");
            // Kept in the parser until the class pair calls layout_of.
            _parser._version.version = cls_version(version);
            return node;
        }
        if (c != string_begin)
            fail("the serializer id is not a string");
        _parser._string(in, nullptr, none);
        const std::string& text = _parser._string.text();
        // Checked before srl_id is built from the text. Upper-case digits are refused as well.
        const bool hex =
            text.size() == 2 * srl_id::size && text.find_first_not_of("0123456789abcdef") == std::string::npos;
        if (!hex)
            fail("the serializer id is not 64 hexadecimal digits");
        _parser._version.serializer = srl_id(text);
        return node;
    }

    if (is_id) {
        if (c != string_begin)
            fail("the object id is not a string");
        _parser._string(in, nullptr, none);
        instance.id(obj_id(_parser._string.text()));
        return node;
    }
    if (is_version) {
        if (!json_number::starts(c))
            fail("the content version is not a number");
        _parser._number(in, nullptr, none);
        int version = 0;
        const std::string& text = _parser._number.text();
        // Unlike the class version, this number does not choose a layout, so one that is no int,
        // such as 2.5, does not fail and the instance keeps the version it had.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
        if (error == std::errc() && end == text.data() + text.size())
            instance.version(obj_version(version));
        return node;
    }
    // The class pair.
    if (c != string_begin)
        fail("the class is not a string");
    // A second allocation would replace the block that earlier members were stored in.
    if (instance.node())
        fail("the class is given twice");
    _parser._string(in, nullptr, none);
    // An unknown class throws here, before anything is allocated.
    const ext_node_object* layout = _parser.layout_of(cls_id(_parser._string.text()));
    instance.alloc(layout);
    return layout;
}

// ---- values and arrays -------------------------------------------------------

bool parser_json::json_value::operator()(input& in, const ext_node* node, internalized_object& target)
{
    // A missing value is no error: the member keeps what it holds.
    return _parser._string(in, node, target) || _parser._number(in, node, target) ||
           _parser._object(in, node, target) || _parser._sequence(in, node, target) ||
           _parser._true(in, node, target) || _parser._false(in, node, target) || _parser._null(in, node, target);
}

bool parser_json::json_sequence::operator()(input& in, const ext_node* node, internalized_object& target)
{
    if (in.token() != array_begin)
        return false;
    // Counts in the same depth as objects, so [{ uses two levels.
    const depth_guard open(_parser);
    in.skip();
    _parser._elements(in, node, target);
    if (in.token() != array_end)
        fail("expected ',' or ']' after an item");
    in.skip();
    return true;
}

bool parser_json::json_elements::operator()(input& in, const ext_node* node, internalized_object& target)
{
    // An array where the member is no container (or no member) is read and
    // dropped; filling it as one would write outside the value.
    if (node && !target.isnull()) {
        if (dynamic_cast<const ext_node_sequence*>(node)) {
            items(in, node, target);
            return true;
        }
        if (dynamic_cast<const ext_node_array*>(node)) {
            fixed_items(in, node, target);
            return true;
        }
        if (dynamic_cast<const ext_node_map*>(node)) {
            entries(in, node, target);
            return true;
        }
        // The counterpart of the writer's form for wide strings that UTF-8 cannot carry.
        if (dynamic_cast<const ext_node_string<std::wstring>*>(node)) {
            codes(in, node, target);
            return true;
        }
    }
    dropped(in);
    return true;
}

void parser_json::json_elements::items(input& in, const ext_node* node, internalized_object& target)
{
    const ext_node* item_node = static_cast<const ext_node_sequence*>(node)->item_node();
    internalized_sequence sequence(target.node(node));
    for (;;) {
        // The item is added first because the value reader needs a place to write to. If no value
        // follows, as in [] or after a last comma, it is taken off again. The sequence is not
        // cleared, so items are appended to what it already holds.
        internalized_object item = sequence.push_back();
        if (!_parser._value(in, item_node, item))
            sequence.pop_back();
        if (in.token() != element_separator)
            return;
        in.skip();
    }
}

void parser_json::json_elements::entries(input& in, const ext_node* node, internalized_object& target)
{
    const auto* map_node = static_cast<const ext_node_map*>(node);
    // A node made just for this loop; it tells json_pair to expect the key and value names in
    // place of class members.
    const ext_node_map_pair pair(map_node->key_node(), map_node->value_node());
    internalized_map map(target.node(node));
    for (;;) {
        map_pair_object entry(map.push_back_key(), map.push_back_value());
        // Key and value are pushed and popped together, so that the two sides keep the same number
        // of entries. An item that is not an object, as in [5], is left unread, and json_sequence
        // then fails on it.
        if (!_parser._object(in, &pair, entry)) {
            map.pop_back_key();
            map.pop_back_value();
        }
        if (in.token() != element_separator)
            return;
        in.skip();
    }
}

// Collects the characters and stores the text once at the end, so [97, 55296] becomes L'a'
// followed by 0xD800, and an empty array stores an empty text.
void parser_json::json_elements::codes(input& in, const ext_node* node, internalized_object& target)
{
    std::wstring text;
    internalized_object none;
    for (;;) {
        if (json_number::starts(in.token())) {
            _parser._number(in, nullptr, none);
            const std::string& digits = _parser._number.text();
            int code = 0;
            // Parsed as a signed int, so that codes outside Unicode, such as -1 and 1114112, come
            // back too. A number that is no int adds no character.
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
            if (error == std::errc() && end == digits.data() + digits.size())
                text.push_back(static_cast<wchar_t>(code));
        } else {
            _parser._value(in, nullptr, none);
        }
        if (in.token() != element_separator)
            break;
        in.skip();
    }
    static_cast<const ext_node_string<std::wstring>*>(node)->put(target, text);
}

void parser_json::json_elements::fixed_items(input& in, const ext_node* node, internalized_object& target)
{
    // The items lie in place in the value's block; items past the array's
    // length are read and dropped.
    const auto* array = static_cast<const ext_node_array*>(node);
    internalized_object none;
    // The index moves on even where a value is missing: [1, , 3] sets items 0 and 2 and leaves
    // item 1 as it was. With fewer items than the array holds, the rest keep their values.
    for (std::size_t i = 0;; ++i) {
        if (const ext_node* item = array->item(i))
            _parser._value(in, item, target);
        else
            _parser._value(in, nullptr, none);
        if (in.token() != element_separator)
            return;
        in.skip();
    }
}

// Nested arrays and objects inside are parsed as usual, so a syntax error or too much depth fails
// here as well.
void parser_json::json_elements::dropped(input& in)
{
    internalized_object none;
    for (;;) {
        _parser._value(in, nullptr, none);
        if (in.token() != element_separator)
            return;
        in.skip();
    }
}

// ---- constants --------------------------------------------------------------------

parser_json::json_constant::json_constant(parser_json& parser, std::string_view text, setter set)
    : parser_object(parser), _text(text), _stored(text), _set(set)
{
}

bool parser_json::json_constant::operator()(input& in, const ext_node* node, internalized_object& target)
{
    // Matched characters stay consumed even when the word breaks off.
    std::size_t matched = 0;
    int c = in.token();
    // For "trux" the first three letters are consumed and the result is false; the caller then
    // finds x where it expects a separator or a closing bracket, and fails.
    while (matched < _text.size() && c == static_cast<unsigned char>(_text[matched])) {
        in.skip();
        ++matched;
        // peek, not token: a blank inside the word must end the match.
        c = in.peek();
    }
    if (matched < _text.size())
        return false;
    // Without a node or a target the word is still consumed, which is how constants in dropped
    // values are passed over.
    if (node && !target.isnull())
        (node->*_set)(target, _stored);
    return true;
}

} // namespace trel
