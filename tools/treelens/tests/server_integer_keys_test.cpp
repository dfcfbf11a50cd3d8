// treelens on index files of integer keys, written as the server writes them.

#include <gtest/gtest.h>

#include "tools/treelens/tests/treelens_support.h"

namespace trel::treelens_test {
namespace {

void write_bools(const std::string& path, std::uint64_t pairs) {
    // Just two keys occur: 300 pairs hold true 100 times and false 200 times, and pairs of equal
    // keys differ by their object ids, i + 1.
    write_server_index<bool, 168>(path, pairs, [](std::uint64_t i) { return i % 3 == 0; });
}

// Object ids take 8 bytes, so each key here makes a 16-byte pair: 4064 / 24 is 169, made even 168.
// The keys of write_numbers are i * 7 % 1000, so 20000 pairs repeat each number 20 times, and
// one-byte keys wrap.
TEST(TreelensServerFiles, IntegerKeys) {
    testkit::temp_dir work;
    expect_info_on_server_files(work.path(), {
        {"trel::bool", "uint8_t", "unsigned char", 168, 300, write_bools},
        {"trel::uint8", "uint8_t", "unsigned char", 168, 1000, write_numbers<char, 168>},
        {"trel::sint8", "int8_t", "signed char", 168, 1, write_numbers<signed char, 168>},
        {"trel::wchar", "int32_t", "int", 168, 400, write_numbers<wchar_t, 168>},
        {"trel::sint16", "int16_t", "short", 168, 500, write_numbers<short, 168>},
        {"trel::uint16", "uint16_t", "unsigned short", 168, 500, write_numbers<unsigned short, 168>},
        {"trel::sint32", "int32_t", "int", 168, 0, write_numbers<int, 168>},
        {"trel::uint32", "uint32_t", "unsigned int", 168, 700, write_numbers<unsigned int, 168>},
        {"trel::sint64", "int64_t", "long", 168, 20000, write_numbers<long, 168>},
        {"trel::uint64", "uint64_t", "unsigned long", 168, 900, write_numbers<unsigned long, 168>},
    });
}

} // namespace
} // namespace trel::treelens_test
