// XML documents come from outside: the element reader and the UTF-8 decoder
// must take any bytes without crashing, hanging or growing without bound;
// a tag they decline stays in the stream; written values and characters read
// back as they were.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "srl/xml/chr_cvt_utf8.h"
#include "srl/xml/xml_node.h"

namespace xml_text_fuzz {

const char* const object_attributes[] = {"type", "version", "id", "object.version", "atime",
                                         "auser", "mtime", "muser", "ctime", "cuser"};
const char* const member_attributes[] = {"type", "version", "name"};
const char* const item_attributes[] = {"index"};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

template <std::size_t N>
bool values_bounded(const trel::xml_node<N>& n)
{
    for (std::size_t i = 0; i < N; ++i)
        if (n.value(i).size() > trel::xml_node<N>::max_value_length)
            return false;
    return true;
}

// Tries every reader on every tag, as the document readers do, skipping one
// character of text when none takes it.
void read_elements(const std::string& bytes)
{
    trel::xml_node<10> object("object", object_attributes);
    trel::xml_node<3> member("member", member_attributes);
    trel::xml_node<1> item("item", item_attributes);
    trel::xml_node<0> memberlist("memberlist");
    std::istringstream is(bytes);

    auto attempt = [&](auto& node) {
        const auto before = is.tellg();
        if (node.read_begin(is)) {
            check(values_bounded(node));
            return true;
        }
        check(is.good() && is.tellg() == before);
        if (node.read_end(is))
            return true;
        check(is.good() && is.tellg() == before);
        return false;
    };
    try {
        while (is.good()) {
            if (attempt(object) || attempt(member) || attempt(item) || attempt(memberlist))
                continue;
            is.get();
        }
    } catch (const trel::exception_kmv_xmlnode_base&) {
        // Bad input ends the read; nothing else may escape.
    }
}

void decode_utf8(const std::string& bytes)
{
    const trel::chr_cvt_utf8 utf8;

    std::istringstream whole(bytes);
    std::wstring s;
    const bool ok = utf8.to_wcs(whole, s);
    check(s.size() <= bytes.size());

    // Characters that decode and can be written come back the same.
    std::wstring writable;
    for (const wchar_t c : s) {
        check(c >= 0 && c <= 0x1FFFFF);
        if (c <= 0x10FFFF)
            writable += c;
    }
    std::ostringstream os;
    utf8.to_mbs(writable, os);
    std::istringstream again(os.str());
    std::wstring back;
    check(utf8.to_wcs(again, back) && back == writable);

    // One character at a time: each call consumes at least one byte.
    std::istringstream one(bytes);
    std::wstring singles;
    while (one.good()) {
        const auto before = one.tellg();
        wchar_t c = 0;
        if (utf8.to_wc(one, c))
            singles += c;
        if (one.good())
            check(one.tellg() > before);
    }
    if (ok)
        check(singles == s);
}

void round_trips(const std::string& bytes)
{
    // Attribute values: any bytes but the quotation mark, which the format's
    // values never hold and the writer does not escape.
    std::string value;
    for (const char c : bytes)
        if (c != '"')
            value += c;
    trel::xml_node<3> out("member", member_attributes);
    out.value(0) = value;
    out.value(2) = value.substr(value.size() / 2);
    std::stringstream ss;
    out.write_begin(ss);
    out.write_end(ss);
    trel::xml_node<3> in("member", member_attributes);
    check(in.read_begin(ss) && in.value(0) == out.value(0) && in.value(1).empty()
          && in.value(2) == out.value(2) && in.read_end(ss));

    // Wide characters taken from the bytes, four at a time.
    std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(wchar_t));
    std::wstring expected;
    for (const wchar_t c : wide)
        if (c >= 0 && c <= 0x10FFFF)
            expected += c;
    const trel::chr_cvt_utf8 utf8;
    std::ostringstream os;
    utf8.to_mbs(wide, os);
    std::istringstream is(os.str());
    std::wstring back;
    check(utf8.to_wcs(is, back) && back == expected);
}

} // namespace xml_text_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace xml_text_fuzz;
    // Larger inputs only take longer; the value limit is tested on its own.
    if (size > 16384)
        return 0;
    const std::string bytes(data ? reinterpret_cast<const char*>(data) : "", size);
    read_elements(bytes);
    decode_utf8(bytes);
    round_trips(bytes);
    return 0;
}
