// treelens on index files of floating, text and object id keys, written as
// the server writes them.

#include <gtest/gtest.h>

#include "tools/treelens/tests/treelens_support.h"

namespace trel::treelens_test {
namespace {

void write_texts(const std::string& path, std::uint64_t pairs) {
    write_server_index<text_key, 126>(path, pairs,
                                      [](std::uint64_t i) { return text_key(fmt::format("name {:06}", i)); });
}

TEST(TreelensServerFiles, FloatingTextAndIdKeys) {
    testkit::temp_dir work;
    expect_info_on_server_files(work.path(), {
        {"trel::float", "float", "int", 168, 600, write_numbers<float, 168>},
        {"trel::double", "double", "long", 168, 600, write_numbers<double, 168>},
        {"trel::ldouble", "long double", "long double", 100, 3000, write_numbers<long double, 100>},
        {"trel::string", "string", "FIxString<std::string,16,char>", 126, 20000, write_texts},
        {"trel::object_id", "uint64_t", "unsigned long", 168, 2000, write_ids},
    });
}

} // namespace
} // namespace trel::treelens_test
