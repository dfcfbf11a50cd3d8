#pragma once
// Writes one run-time object as one line of JSON: the text objects of a text
// backup and the shell's JSON output. parser_json reads it back.
//
//   {"trel::objectid" : "0000000000000012", "trel::class" : "trel::Log",
//    "_name" : "trace", "_enabled" : true, "_output" : ["0000000000000013"]}
//
// (one line). The id is 16 lower-case hexadecimal digits in quotes, or null
// for the null id. Then the members of the bases, depth first in the order
// of the description, then the class's own; a member reached through bases
// is keyed by each base's class id and "::" on the way down ("A::B::m").
// Embedded class values are objects of their members (keys start again
// unqualified), sequences arrays of their items, maps arrays of
// {"trel::key" : key, "trel::value" : value}; pointers and smart references
// are the target's id. ", " stands between two pairs or two items and
// nowhere else, " : " between a key and its value.
//
// Strings are escaped as json_text says: quote, backslash, slash and the
// five short escapes; every other control character as \u00XX, and a byte
// that is not part of well-formed UTF-8 as \udcXX; UTF-8 text as it is.
// So every line is JSON for a strict parser and safe on a terminal, and
// parser_json reads every byte back. Numbers and wide strings are written
// as format_ostream writes them (a wide string as a string of its
// characters in UTF-8 when each is a Unicode scalar value, otherwise as an
// array of their codes), except that floating values that are not finite
// are the strings "nan", "inf" and "-inf", which read back as the same
// values, and a NaN other than the type's usual one is "nan:" and its bits
// (json_nan.h).
// The object's version is not written. Which stored version of its class an
// object is (where a reader must know it to pick the description) may be
// written between its id and its class pair, when the writer is told so:
//   {"trel::objectid" : "...", "trel::classversion" : 1, "trel::class" : ...}
// or, where two stored versions of the class share a version number, the
// serializer id: "trel::serializer" : "<64 hexadecimal digits>".

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "rfx/descriptors/cls_version.h"
#include "rfx/srl_id.h"
#include "srl/json/format_ostream.h"

namespace trel {

class format_json : public format_ostream {
public:
    static const std::string json_key_objectid;      // "trel::objectid"
    static const std::string json_key_class;         // "trel::class"
    static const std::string json_key_contentversion; // "trel::contentversion", read only
    static const std::string json_key_key;           // "trel::key"
    static const std::string json_key_value;         // "trel::value"
    static const std::string json_key_classversion;  // "trel::classversion"
    static const std::string json_key_serializer;    // "trel::serializer"

    explicit format_json(std::ostream& os);
    format_json(const format_json&) = delete;
    format_json& operator=(const format_json&) = delete;
    ~format_json() = default;

    std::ostream& out() override { return stream(); }

    void object_begin(const type_desc& cls, obj_id id, bool has_content) override;
    void object_end(const type_desc& cls) override;
    void baseclass_begin(const type_desc& base) override;
    void baseclass_end(const type_desc& base, bool more_bases) override;
    void classmember_begin(const class_member& member) override;
    void class_begin(const type_desc& cls) override;
    void class_end() override;
    void sequence_begin(const type_desc_sequence& seq, int count) override;
    void seqitem_end(int index, bool more) override;
    void sequence_end(int count) override;
    void map_begin(const type_desc_map& map, int count) override;
    void mapitem_begin(int index) override;
    void mapkey_begin() override;
    void mapkey_end() override;
    void mapvalue_begin() override;
    void mapitem_end(int index, bool more) override;
    void map_end(int count) override;

    using format_ostream::value;
    void value(obj_id v) override;
    void value(const std::string& v) override;
    void value(float v) override;
    void value(double v) override;
    void value(long double v) override;

    // Writes text between quotes, escaped.
    void string_value(std::string_view text);

    // The stored version of the next object's class, written before its
    // class pair by the next object_begin only.
    void next_class_version(cls_version version);
    void next_serializer(const srl_id& id);

private:
    // One open JSON object or array: the key prefix of its members (base
    // qualifiers) and whether a pair was written into it yet.
    struct level {
        std::string prefix;
        bool has_pair = false;
    };

    void open(char bracket);
    void close(char bracket);
    // ", " unless this is the first pair of the open object, then the key
    // and " : ".
    void key(std::string_view prefix, std::string_view name);
    // Writes the text for a value that is not finite, and -0.0 for a
    // negative zero (the stream's "-0" reads back as the integer 0, a
    // positive zero); false for any other value.
    template <class F>
    bool non_finite(F v);

    std::vector<level> _levels;
    // The pair next_class_version or next_serializer asked for: its key and
    // its value as JSON text; empty when none.
    std::string _version_key;
    std::string _version_value;
};

} // namespace trel
