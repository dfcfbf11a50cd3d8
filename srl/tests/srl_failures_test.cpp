// The failures of the binary serializer, the XML handlers and element reader,
// and the JSON reader: their exact texts and where they sit in the hierarchy.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rfx/descriptors/cls.h"
#include "srl/parser_json.h"
#include "srl/srl_exceptions.h"
#include "srl/xml_exceptions.h"

namespace {

using namespace trel;

// Chooses which base classes exact_texts demands of a failure, and which it rules out.
enum class family {
    serializer, // exception_kmv_srl_base, so also trel::exception
    xml_syntax, // std::exception only
    json_parse, // std::exception only
};

// One failure and what is expected of it. The factory returns a std::exception pointer, so what()
// is reached through the virtual call and the dynamic casts can test the real type.
struct text_case {
    const char* label;
    std::function<std::unique_ptr<std::exception>()> make;
    std::string expected;
    family kind;
};

// Makes a factory that builds a T on demand. The arguments are captured by copy because the
// factory runs later, when the temporaries of the table row are gone. Their types are deduced, so
// rows spell out std::string or std::uint64_t where a bare literal would be deduced as something
// else.
template <class T, class... Args>
std::function<std::unique_ptr<std::exception>()> build(Args... args)
{
    return [=] { return std::make_unique<T>(args...); };
}

// An id with a chosen first byte, 0x01 as its last and zeros between. Text that lost or swapped
// either end would show: 0xab prints as "ab", sixty zeros, "01".
srl_id id_starting_with(std::uint8_t first)
{
    std::array<std::uint8_t, srl_id::size> bytes{};
    bytes[0] = first;
    bytes[31] = 0x01;
    return srl_id(bytes);
}

TEST(srl_failures, exact_texts)
{
    // These references must outlive the table, as some of its factories capture them by reference.
    // The expected texts use the registered names: int appears as trel::sint32, std::string as
    // trel::string and bool as trel::bool.
    const cls_base& int_t = cls_reg::get_cls<int>();
    const cls_base& string_t = cls_reg::get_cls<std::string>();
    const cls_base& bool_t = cls_reg::get_cls<bool>();

    // Rows taking a cls_base use a lambda of their own, since build would deduce the parameter by
    // value and copy the description. The numeric rows probe the formatting: 0xabc must be padded
    // to sixteen digits, an all-ones position must print as 18446744073709551615 rather than -1,
    // and sizes of 4 and 8 bytes must come out as 32 and 64 bits.
    const text_case cases[] = {
        {"unknown_field", build<exception_unknown_field>(std::string("app::person::_name")),
         "unknown field app::person::_name", family::serializer},
        {"expected_field_name",
         build<exception_expected_field_name>(std::string("srl_bin_node::reconnect() of app::person")),
         "srl_bin_node::reconnect() of app::person", family::serializer},
        {"invalid_srl_id", build<exception_invalid_srl_id>(std::string("abc")), "abc", family::serializer},
        {"undefined_value",
         build<exception_undefined_value>(cls_id("app::person"), cls_id("trel::sint32"), std::string("_age")),
         "Value undefined: trel::sint32 app::person::_age", family::serializer},
        {"read_failed, text", build<exception_read_failed>(std::string("read failed reading internalized_object")),
         "read failed reading internalized_object", family::serializer},
        {"read_failed, id 1 at 0", build<exception_read_failed>(obj_id(1), std::uint64_t(0), std::uint64_t(88),
                                                                std::uint64_t(88)),
         "Error reading object 0000000000000001 while reading at 0, chunk size 88 of total object size 88",
         family::serializer},
        {"read_failed prints unsigned",
         build<exception_read_failed>(obj_id(~std::uint64_t(0)), ~std::uint64_t(0), std::uint64_t(8192),
                                      std::uint64_t(1) << 63),
         "Error reading object ffffffffffffffff while reading at 18446744073709551615, chunk size 8192 of total "
         "object size 9223372036854775808",
         family::serializer},
        {"write_failed", build<exception_write_failed>(obj_id(0xabc), std::uint64_t(4096), std::uint64_t(8192),
                                                       std::uint64_t(20000)),
         "Error writing object 0000000000000abc while reading at 4096, chunk size 8192 of total object size 20000",
         family::serializer},
        {"no_suitable_conversion",
         build<exception_no_suitable_conversion>(cls_id("trel::sint32"), std::uint64_t(4), cls_id("trel::sint64"),
                                                 std::uint64_t(8)),
         "cannot convert from trel::sint32 (32 bits) to trel::sint64 (64 bits)", family::serializer},
        {"no_object_library", build<exception_no_object_library>(), "no object library found in input stream",
         family::serializer},
        {"object_not_found", build<exception_object_not_found>(), "no object found in stream", family::serializer},
        {"unexpected_type_in_stream",
         [&] { return std::make_unique<exception_unexpected_type_in_stream>(int_t, string_t); },
         "unexpected type in stream, expected trel::sint32, found trel::string", family::serializer},
        {"unresolved_pointer, binary",
         [&] { return std::make_unique<exception_unresolved_pointer>(string_t, obj_id(0x1f)); },
         "unresolved object reference: trel::string 000000000000001f", family::serializer},
        {"unresolved_pointer, xml", build<exception_unresolved_pointer>(obj_id(0)),
         "unresolved object reference: 0000000000000000", family::serializer},
        {"serializer_not_found", build<exception_serializer_not_found>(id_starting_with(0xab)),
         "serializer not found: ab" + std::string(60, '0') + "01" +
             // Whether this process ran trel::init depends on the tests run before.
             (cls_reg::initialised() ? ""
                                     : " (trel::init() was not called: call it once at the start of main, before "
                                       "connecting)"),
         family::serializer},
        {"type_desc_unknown", build<exception_type_desc_unknown>(cls_id("app::gone")),
         "type desc unknown for class app::gone", family::serializer},
        {"error_creating_externalizing_node_tree", build<exception_error_creating_externalizing_node_tree>(),
         "no layout can be made for the class from its description", family::serializer},
        {"no_externalizer", [&] { return std::make_unique<exception_no_externalizer>(int_t); },
         "no externalizer for trel::sint32", family::serializer},
        {"no_internalizer",
         [&] { return std::make_unique<exception_no_internalizer>(cls_id("trel::float"), bool_t); },
         "no internalizer for trel::float to trel::bool", family::serializer},
        {"expected_key_or_value", build<exception_expected_key_or_value>(), "expected key or value",
         family::serializer},
        {"expected_quotation", build<exeption_expected_quotation>("exeption_expected_quotation", 3UL, 17UL),
         "exeption_expected_quotation on row 3 col 17", family::xml_syntax},
        {"expected_assignment", build<exeption_expected_assignment>("exeption_expected_assignment", 0UL, 0UL),
         "exeption_expected_assignment on row 0 col 0", family::xml_syntax},
        {"xmlnode_base without text",
         build<exception_kmv_xmlnode_base>(static_cast<const char*>(nullptr), 1UL, 2UL), " on row 1 col 2",
         family::xml_syntax},
        {"json parse error", build<parser_json::exception_parse_error>(),
         "JSON text not readable: no object where one should be",
         family::json_parse},
    };

    // The trace label names the row in a failure message, as the checks below are the same lines
    // for every row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Has to stay alive through the checks: what() returns a pointer into the exception's own
        // text, and the casts below point at the same object.
        const auto e = c.make();
        EXPECT_EQ(std::string(e->what()), c.expected);
        // A pointer cast yields null when the object is of another family, so a missing base can
        // be checked without a throw.
        const auto* own = dynamic_cast<const trel::exception*>(e.get());
        const auto* serializer = dynamic_cast<const exception_kmv_srl_base*>(e.get());
        switch (c.kind) {
        case family::serializer:
            // Must be an assertion that leaves the test, because the next check dereferences the
            // pointer. That check qualifies the call with trel::exception to get past the override
            // and read the root's own text.
            ASSERT_NE(serializer, nullptr);
            // The text is the class's own; the root's stays empty.
            EXPECT_STREQ(serializer->trel::exception::what(), "");
            break;
        case family::xml_syntax:
            // Handlers of serializer failures must not catch syntax errors.
            EXPECT_EQ(own, nullptr);
            // The syntax errors do share a base of their own, so a handler can take them together
            // and apart from the serializer's failures.
            EXPECT_NE(dynamic_cast<const exception_kmv_xmlnode_base*>(e.get()), nullptr);
            break;
        case family::json_parse:
            // A parse error is likewise outside trel::exception: a handler for that type lets it
            // through, and std::exception is the base to catch it by.
            EXPECT_EQ(own, nullptr);
            break;
        }
    }
}

// The failures also carry the ids as values, so a handler can act on them without parsing the
// message.
TEST(srl_failures, ids_are_kept)
{
    // Both constructors have to store the id: this one also takes the expected class, while the
    // XML form below takes the id alone.
    const exception_unresolved_pointer binary(cls_reg::get_cls<int>(), obj_id(42));
    EXPECT_EQ(binary.id(), obj_id(42));
    const exception_unresolved_pointer xml(obj_id(43));
    EXPECT_EQ(xml.id(), obj_id(43));
    const exception_serializer_not_found missing(id_starting_with(7));
    // The expected id is built anew, so this compares the bytes and not the identity of one
    // object.
    EXPECT_EQ(missing.id(), id_starting_with(7));
    // The two classes differ on purpose. stored() must give the type found in the data and clsid()
    // the type of the member; swapped arguments would fail both checks below.
    const exception_no_internalizer no_reader(cls_id("trel::float"), cls_reg::get_cls<bool>());
    EXPECT_EQ(no_reader.stored(), cls_id("trel::float"));
    EXPECT_EQ(no_reader.clsid(), cls_id("trel::bool"));
    const exception_no_externalizer no_writer(cls_reg::get_cls<int>());
    EXPECT_EQ(no_writer.clsid(), cls_id("trel::sint32"));
}

} // namespace
