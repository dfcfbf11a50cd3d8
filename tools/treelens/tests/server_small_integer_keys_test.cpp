// treelens on index files of 1- and 2-byte integer keys, written as the
// server writes them.

#include <gtest/gtest.h>

#include "tools/treelens/tests/treelens_support.h"

namespace trel::treelens_test {
namespace {

void write_bools(const std::string& path, std::uint64_t pairs) {
    write_server_index<bool, 168>(path, pairs, [](std::uint64_t i) { return i % 3 == 0; });
}

TEST(TreelensServerFiles, SmallIntegerKeys) {
    testkit::temp_dir work;
    expect_info_on_server_files(work.path(), {
        {"trel::bool", "uint8_t", "unsigned char", 168, 300, write_bools},
        {"trel::uint8", "uint8_t", "unsigned char", 168, 1000, write_numbers<char, 168>},
        {"trel::sint8", "int8_t", "signed char", 168, 1, write_numbers<signed char, 168>},
        {"trel::sint16", "int16_t", "short", 168, 500, write_numbers<short, 168>},
        {"trel::uint16", "uint16_t", "unsigned short", 168, 500, write_numbers<unsigned short, 168>},
    });
}

} // namespace
} // namespace trel::treelens_test
