// treelens on index files of 4- and 8-byte integer keys, written as the
// server writes them.

#include <gtest/gtest.h>

#include "tools/treelens/tests/treelens_support.h"

namespace trel::treelens_test {
namespace {

TEST(TreelensServerFiles, LargeIntegerKeys) {
    testkit::temp_dir work;
    expect_info_on_server_files(work.path(), {
        {"trel::wchar", "int32_t", "int", 168, 400, write_numbers<wchar_t, 168>},
        {"trel::sint32", "int32_t", "int", 168, 0, write_numbers<int, 168>},
        {"trel::uint32", "uint32_t", "unsigned int", 168, 700, write_numbers<unsigned int, 168>},
        {"trel::sint64", "int64_t", "long", 168, 20000, write_numbers<long, 168>},
        {"trel::uint64", "uint64_t", "unsigned long", 168, 900, write_numbers<unsigned long, 168>},
    });
}

} // namespace
} // namespace trel::treelens_test
