/*
 * Turns the begin, end and value calls made while an object is walked into JSON text, written
 * straight to the stream. Each opened object or array pushes a level, and key() uses the top one
 * to decide on a comma and to qualify member names. Commas between array items and map entries
 * come instead from the caller's "more" flag. Begin and end calls must therefore nest properly,
 * and a stored version has to be announced before the object_begin it belongs to.
 */
#include "srl/json/format_json.h"

#include <cmath>
#include <cstddef>

#include "rfx/descriptors/class_member.h"
#include "rfx/types/type_desc.h"
#include "srl/json/json_nan.h"
#include "srl/json/json_text.h"

namespace trel {

const std::string format_json::json_key_objectid = "trel::objectid";
const std::string format_json::json_key_class = "trel::class";
const std::string format_json::json_key_contentversion = "trel::contentversion";
const std::string format_json::json_key_key = "trel::key";
const std::string format_json::json_key_value = "trel::value";
const std::string format_json::json_key_classversion = "trel::classversion";
const std::string format_json::json_key_serializer = "trel::serializer";

format_json::format_json(std::ostream& os) : format_ostream(os) {}

void format_json::string_value(std::string_view text)
{
    std::ostream& os = out();
    os.put('"');
    json_text::write(os, text);
    os.put('"');
}

// Shares its two fields with next_serializer, so the later of the two calls wins. The value is
// kept as finished JSON text, here a bare number.
void format_json::next_class_version(cls_version version)
{
    _version_key = json_key_classversion;
    _version_value = std::to_string(version.value());
}

// The quotes are added here because object_begin writes the value as it stands; the hexadecimal
// digits need no escaping.
void format_json::next_serializer(const srl_id& id)
{
    _version_key = json_key_serializer;
    _version_value = '"' + static_cast<std::string>(id) + '"';
}

// The new level starts with an empty prefix, which is why the keys of an embedded class are
// unqualified even inside a base.
void format_json::open(char bracket)
{
    _levels.emplace_back();
    out().put(bracket);
}

void format_json::close(char bracket)
{
    out().put(bracket);
    // Popping an empty vector is undefined, so a close without an open writes only its bracket.
    if (!_levels.empty())
        _levels.pop_back();
}

// The prefix may be a view into the top level's own string; it stays valid because only has_pair
// changes here. Prefix "A::B::" and name "m" give the key "A::B::m".
void format_json::key(std::string_view prefix, std::string_view name)
{
    std::ostream& os = out();
    if (!_levels.empty()) {
        if (_levels.back().has_pair)
            os.write(", ", 2);
        _levels.back().has_pair = true;
    }
    if (prefix.empty()) {
        string_value(name);
    } else {
        std::string full;
        full.reserve(prefix.size() + name.size());
        full.append(prefix).append(name);
        string_value(full);
    }
    os.write(" : ", 3);
}

void format_json::object_begin(const type_desc& cls, obj_id id, bool)
{
    open('{');
    key({}, json_key_objectid);
    value(id);
    // The key alone marks a pending pair. Clearing it keeps the version from showing up in the
    // following objects too.
    if (!_version_key.empty()) {
        key({}, _version_key);
        out() << _version_value;
        _version_key.clear();
    }
    key({}, json_key_class);
    string_value(cls.id().text());
}

void format_json::object_end(const type_desc&) { close('}'); }

// A base opens no bracket: its members join the object already open, and only the prefix grows,
// from "A::" to "A::B::" for a base B of A.
void format_json::baseclass_begin(const type_desc& base)
{
    if (_levels.empty())
        return;
    std::string& prefix = _levels.back().prefix;
    prefix.append(base.id().text()).append("::");
}

void format_json::baseclass_end(const type_desc& base, bool)
{
    if (_levels.empty())
        return;
    std::string& prefix = _levels.back().prefix;
    // The text added by baseclass_begin is cut off by length, with 2 for "::". For B, n is 3, so
    // "A::B::" shrinks back to "A::".
    const std::size_t n = base.id().text().size() + 2;
    prefix.erase(prefix.size() >= n ? prefix.size() - n : 0);
}

void format_json::classmember_begin(const class_member& member)
{
    key(_levels.empty() ? std::string_view() : std::string_view(_levels.back().prefix), member.name().text());
}

void format_json::class_begin(const type_desc&) { open('{'); }
void format_json::class_end() { close('}'); }

void format_json::sequence_begin(const type_desc_sequence&, int) { open('['); }

void format_json::seqitem_end(int, bool more)
{
    if (more)
        out().write(", ", 2);
}

void format_json::sequence_end(int) { close(']'); }

void format_json::map_begin(const type_desc_map&, int) { open('['); }

// No level is pushed, as an entry holds just two fixed pairs; mapkey_end writes the comma between
// them.
void format_json::mapitem_begin(int) { out().put('{'); }

void format_json::mapkey_begin()
{
    string_value(json_key_key);
    out().write(" : ", 3);
}

void format_json::mapkey_end() { out().write(", ", 2); }

void format_json::mapvalue_begin()
{
    string_value(json_key_value);
    out().write(" : ", 3);
}

void format_json::mapitem_end(int, bool more)
{
    out().put('}');
    if (more)
        out().write(", ", 2);
}

void format_json::map_end(int) { close(']'); }

void format_json::value(obj_id v)
{
    if (v == obj_id::null()) {
        out().write("null", 4);
        return;
    }
    const std::string digits = static_cast<std::string>(v);
    std::ostream& os = out();
    os.put('"');
    os.write(digits.data(), static_cast<std::streamsize>(digits.size()));
    os.put('"');
}

void format_json::value(const std::string& v) { string_value(v); }

// True means the text has been written and the caller must write nothing more. Zero is tested with
// signbit because -0.0 == 0 holds.
template <class F>
bool format_json::non_finite(F v)
{
    if (v == 0 && std::signbit(v)) {
        out() << "-0.0";
        return true;
    }
    if (std::isfinite(v))
        return false;
    // The stream would write nan or inf, which is not JSON; the strings read
    // back into floating members as the same values, a NaN with its sign
    // and payload.
    if (std::isnan(v)) {
        // An empty answer stands for the type's usual NaN, which is written as plain "nan".
        const std::string bits = json_nan::text(v);
        string_value(bits.empty() ? std::string("nan") : bits);
    } else
        string_value(v < 0 ? "-inf" : "inf");
    return true;
}

void format_json::value(float v)
{
    if (!non_finite(v))
        format_ostream::value(v);
}

void format_json::value(double v)
{
    if (!non_finite(v))
        format_ostream::value(v);
}

void format_json::value(long double v)
{
    if (!non_finite(v))
        format_ostream::value(v);
}

} // namespace trel
