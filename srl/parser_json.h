#pragma once
// Reads the JSON text of one object, as format_json writes it, into a
// run-time instance whose layout it finds by the class id in the text.
//
//   {"trel::objectid" : "0000000000000012", "trel::class" : "trel::Log",
//    "_name" : "trace", "_enabled" : true, "_output" : ["0000000000000013"]}
//
// The pairs of the outer object: "trel::objectid" (a string, read as a
// hexadecimal id), "trel::contentversion" (a number, the object's version),
// "trel::class" (a string: the layout of that class is looked up and the
// instance allocated with it), and before the class "trel::classversion" (a
// number) or "trel::serializer" (64 hexadecimal digits in a string), which
// stored version of the class lays the object out; every other key is a
// member path of the class
// ("A::B::m" for a member of the base B of the base A). Pairs before
// "trel::class", and keys the class does not have, are read and dropped. An
// object without an id, or with the null or the not-assigned id, gets a
// freshly generated one.
//
// The reader is lenient: a missing value, an extra comma, a value of the
// wrong kind or out of range leaves the member as it was initialised. It is
// strict where the text cannot be an object at all, and bounded, because
// backups come from outside:
//   - exception_parse_error: a key without ":", an object or array not
//     closed where its pairs or items end, a value it cannot recognise there
//     (nan, +1, an unknown word), end of input inside an object, an
//     "trel::objectid" that is not a string (null too), an
//     "trel::contentversion" that is not a number, a "trel::class" that is
//     not a string or comes twice, a class version or serializer id that
//     is not one or comes after the class, nesting deeper than max_depth, a
//     number longer than max_number_length;
//   - exception_unknown_type with the class id: a class without a layout
//     (of the stored version asked for);
//   - exception_expected_key_or_value: a map entry with a key other than
//     "trel::key" and "trel::value".
// After an exception the instance holds what was read before it; discard it.
//
// Values are stored through the setters of the layout nodes, which convert
// them to the member's type. Strings are read with the escapes of
// format_json, and "\uXXXX" escapes (surrogate pairs among them) become
// UTF-8; a lone \udc80 to \udcff is the writer's form of the byte 0x80 to
// 0xFF that was not part of UTF-8 and becomes that byte; any other half of
// a surrogate pair on its own becomes U+FFFD, four characters
// that are not hexadecimal digits raise exception_parse_error, any other
// unknown escape is dropped with its backslash. Integers are read up to
// 2^64 - 1 (the writer's form of unsigned 64-bit values and of times before
// the epoch), reals as long double; a number is stored only when the
// member's type can hold it (an integer member after truncation toward
// zero), otherwise the member keeps its value. The strings "nan", "inf" and
// "-inf" are stored into floating members; a wide-string member takes a
// string as UTF-8 or an array of character codes.
//
// The parser reads from the stream's buffer directly. After parse the stream
// skips white space again and stands right after the last character read.
// One parser serves one thread at a time; it keeps its text buffers between
// objects.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_version.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/srl_id.h"
#include "srl/exception_kmv_srl_base.h"

namespace trel {

class srl_bin_reg;

class parser_json {
public:
    // Text that is not JSON where the reader needs it. what(): "JSON text
    // not readable at byte offset <n>: <reason>" (the offset in the stream
    // from its start where it can seek, else from where parse began),
    // without a known offset "JSON text not readable: <reason>".
    class exception_parse_error : public std::exception {
    public:
        exception_parse_error() : exception_parse_error("no object where one should be") {}
        explicit exception_parse_error(std::string reason);
        exception_parse_error(std::string reason, std::uint64_t offset);
        ~exception_parse_error() override;

        const char* what() const noexcept override { return _what.c_str(); }
        const std::string& reason() const { return _reason; }
        // Where the reader stood; none when unknown.
        const std::optional<std::uint64_t>& offset() const { return _offset; }

    private:
        std::string _reason;
        std::optional<std::uint64_t> _offset;
        std::string _what;
    };

    // Which stored version of its class an object names: none, its class
    // version, or its serializer id.
    struct stored_version {
        std::optional<cls_version> version;
        std::optional<srl_id> serializer;
        bool named() const { return version || serializer; }
    };

    // Where the reader finds the layout of a class id: the reader's only use
    // of the serializer registry.
    class layouts {
    public:
        virtual ~layouts();
        // The layout of the class, or null when there is none. It must stay
        // alive while instances laid out by it live.
        virtual const ext_node_object* get_ext_node(const cls_id& id) = 0;
        // The layout of the stored version of the class the object names
        // (named() is true), or null. By default the class's layout when
        // its description is that version.
        virtual const ext_node_object* get_ext_node(const cls_id& id, const stored_version& which);
    };

    static constexpr char object_begin = '{';
    static constexpr char object_end = '}';
    static constexpr char array_begin = '[';
    static constexpr char array_end = ']';
    static constexpr char string_begin = '"';
    static constexpr char string_end = '"';
    static constexpr char pair_separator = ':';
    static constexpr char member_separator = ',';
    static constexpr char element_separator = ',';
    static constexpr std::string_view json_true = "true";
    static constexpr std::string_view json_false = "false";
    static constexpr std::string_view json_null = "null";

    // Objects and arrays open at once, the outer object included.
    static constexpr std::size_t max_depth = 256;
    // Characters of one number; no storable number needs more.
    static constexpr std::size_t max_number_length = 1024;

    // Resolves class ids with the process-wide serializer registry.
    parser_json();
    // Resolves class ids with reg, which must outlive the parser.
    explicit parser_json(srl_bin_reg& reg);
    // The layouts are not owned; they must outlive the parser.
    explicit parser_json(layouts& source);
    parser_json(const parser_json&) = delete;
    parser_json& operator=(const parser_json&) = delete;
    ~parser_json();

    // Reads one object into instance, which must have no layout yet. False,
    // with the stream before the character seen, when the next character
    // that is not white space is not "{" (or there is none); true after a
    // complete object.
    bool parse(std::istream& in, internalized_instance& instance);

    // With `on`, a key that names no member of its class (once the class is
    // known) raises exception_parse_error naming the class and the key,
    // rather than being read and dropped: a reader that must restore every
    // value (a backup) cannot let a member name it does not know pass.
    void refuse_unknown_members(bool on) { _refuse_unknown = on; }

private:
    // The characters of the stream's buffer, one at a time.
    class input {
    public:
        explicit input(std::streambuf& buffer) : _buffer(buffer) {}
        // The next character, not consumed; eof() at the end.
        int peek();
        void skip()
        {
            _buffer.sbumpc();
            ++_consumed;
        }
        // The characters consumed so far.
        std::uint64_t consumed() const { return _consumed; }
        // peek() after skipping white space.
        int token();
        static constexpr int eof() { return std::char_traits<char>::eof(); }
        bool saw_end() const { return _saw_end; }

    private:
        std::streambuf& _buffer;
        bool _saw_end = false;
        std::uint64_t _consumed = 0;
    };

    // The constructs of the grammar, one parser object each. Each answers
    // whether it found its construct; node is the layout node of the value
    // read (null: read and drop), target the block holding it.
    class parser_object {
    public:
        explicit parser_object(parser_json& parser) : _parser(parser) {}

    protected:
        parser_json& _parser;
    };

    class json_object : public parser_object {
    public:
        using parser_object::parser_object;
        bool operator()(input& in, const ext_node* node, internalized_object& target);
    };

    class json_members : public parser_object {
    public:
        using parser_object::parser_object;
        bool operator()(input& in, const ext_node* node, internalized_object& target);
    };

    // Answers the node for the pairs that follow: the layout once the class
    // pair has been read.
    class json_pair : public parser_object {
    public:
        using parser_object::parser_object;
        const ext_node* operator()(input& in, const ext_node* node, internalized_object& target);

    private:
        const ext_node* special(input& in, const ext_node* node);
    };

    class json_value : public parser_object {
    public:
        using parser_object::parser_object;
        bool operator()(input& in, const ext_node* node, internalized_object& target);
    };

    class json_sequence : public parser_object {
    public:
        using parser_object::parser_object;
        bool operator()(input& in, const ext_node* node, internalized_object& target);
    };

    // The items of an array, by the kind of node: sequence items, map
    // entries, the codes of a wide string, or values dropped.
    class json_elements : public parser_object {
    public:
        using parser_object::parser_object;
        bool operator()(input& in, const ext_node* node, internalized_object& target);

    private:
        void items(input& in, const ext_node* node, internalized_object& target);
        void fixed_items(input& in, const ext_node* node, internalized_object& target);
        void entries(input& in, const ext_node* node, internalized_object& target);
        void codes(input& in, const ext_node* node, internalized_object& target);
        void dropped(input& in);
    };

    class json_constant : public parser_object {
    public:
        using setter = void (ext_node::*)(const internalized_object&, const std::string&) const;
        json_constant(parser_json& parser, std::string_view text, setter set);
        bool operator()(input& in, const ext_node* node, internalized_object& target);

    private:
        std::string_view _text;
        std::string _stored;
        setter _set;
    };

    class json_string : public parser_object {
    public:
        explicit json_string(parser_json& parser);
        bool operator()(input& in, const ext_node* node, internalized_object& target);
        const std::string& text() const { return _text; }

    private:
        void store(const ext_node& node, internalized_object& target) const;
        std::string _text;
    };

    class json_number : public parser_object {
    public:
        explicit json_number(parser_json& parser);
        static bool starts(int c) { return c == '-' || (c >= '0' && c <= '9'); }
        bool operator()(input& in, const ext_node* node, internalized_object& target);
        const std::string& text() const { return _text; }

    private:
        void append(input& in, int c);
        void digits(input& in);
        void store_integer(const ext_node& node, internalized_object& target) const;
        void store_real(const ext_node& node, internalized_object& target);
        std::string _text;
        long double _real = 0;
        bool _is_real = false;
    };

    // Counts one open object or array for as long as it lives.
    class depth_guard {
    public:
        explicit depth_guard(parser_json& parser);
        ~depth_guard() { --_parser._depth; }
        depth_guard(const depth_guard&) = delete;
        depth_guard& operator=(const depth_guard&) = delete;

    private:
        parser_json& _parser;
    };

    // The layout of a class id (of the stored version the object named);
    // exception_unknown_type when there is none.
    const ext_node_object* layout_of(const cls_id& id);
    // Raises exception_parse_error; parse adds where the reader stood.
    [[noreturn]] static void fail(const char* reason);
    [[noreturn]] static void fail() { fail("text that is not JSON"); }

    // Set when the parser was given a registry rather than layouts.
    std::unique_ptr<layouts> _registry_layouts;
    layouts& _layouts;
    json_object _object{*this};
    json_members _members{*this};
    json_pair _pair{*this};
    json_value _value{*this};
    json_sequence _sequence{*this};
    json_elements _elements{*this};
    json_constant _true;
    json_constant _false;
    json_constant _null;
    json_string _string{*this};
    json_number _number{*this};

    // While parse runs: the instance read into and the open objects and
    // arrays.
    internalized_instance* _instance = nullptr;
    stored_version _version;
    std::size_t _depth = 0;
    bool _refuse_unknown = false;
};

// A key other than "trel::key" and "trel::value" inside a map entry.
class exception_expected_key_or_value : public exception_kmv_srl_base {
public:
    exception_expected_key_or_value();
    ~exception_expected_key_or_value() override;
    const char* what() const noexcept override { return _text; }

private:
    const char* _text;
};

} // namespace trel
