// JSON backups come from outside: the reader must take any bytes without
// crashing, hanging or growing without bound, and fail only with its own
// errors. The input is read as a backup's object array is restored; every
// object read is written again, and what the writer wrote must read back
// and, after one more round, come out the same.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "srl/json/tests/json_test_support.h"

namespace json_parse_fuzz {

void json_fuzz_check(bool ok)
{
    if (!ok)
        std::abort();
}

json_test::layouts_double& json_fuzz_layouts()
{
    static json_test::layouts_double layouts = [] {
        json_test::layouts_double l;
        l.describe(json_test::linked::kmv_class);
        return l;
    }();
    return layouts;
}

// One object read from text and written again; false when the text holds
// no complete object with a class.
bool json_fuzz_round(const std::string& text, std::string* out)
{
    trel::parser_json parser(json_fuzz_layouts());
    trel::internalized_instance instance;
    std::istringstream is(text);
    if (!parser.parse(is, instance) || !instance.node())
        return false;
    *out = json_test::to_json(instance);
    return true;
}

// Reads the objects of an array as a restore does; returns the text of the
// first object read, written again (empty when there is none).
std::string json_fuzz_restore(const std::string& bytes)
{
    trel::parser_json parser(json_fuzz_layouts());
    std::istringstream is(bytes);
    std::string first;
    char c = 0;
    if (is >> c && c != '[')
        is.putback(c);
    for (int objects = 0;; ++objects) {
        trel::internalized_instance instance;
        bool found = false;
        try {
            found = parser.parse(is, instance);
        } catch (const trel::parser_json::exception_parse_error&) {
            return first;
        } catch (const trel::exception&) {
            return first;
        }
        if (found) {
            json_fuzz_check(instance.id() != trel::obj_id::null() && instance.id() != trel::obj_id::na());
            if (objects == 0 && instance.node())
                first = json_test::to_json(instance);
        }
        if (!(is >> c) || c == ']')
            return first;
        if (c != ',') {
            // Nothing the reader takes: a restore must stop here too, or it
            // would meet the same character again and again.
            if (!found)
                return first;
            is.putback(c);
        }
    }
}

} // namespace json_parse_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace json_parse_fuzz;
    static const bool ready = [] {
        trel::init();
        return true;
    }();
    (void)ready;

    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string first = json_fuzz_restore(input);
    if (first.empty())
        return 0;
    std::string second;
    std::string third;
    json_fuzz_check(json_fuzz_round(first, &second));
    json_fuzz_check(json_fuzz_round(second, &third));
    json_fuzz_check(second == third);
    return 0;
}
