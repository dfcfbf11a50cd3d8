// docs/protocol.md describes every message class for people who write other
// clients. Its per-class part must match the classes as they are built:
// this test fails when it does not. TREL_REGENERATE_DOCS=1 rewrites that
// part from the classes instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/temp_dir.h"
#include "wire_reference.h"

namespace prototest {
namespace {

std::string docs_path() { return trel::testkit::source_dir() + "/docs/protocol.md"; }

TEST(protocol_docs, the_reference_of_the_wire_matches_the_registered_classes)
{
    std::ifstream in(docs_path());
    ASSERT_TRUE(in) << "cannot read " << docs_path();
    std::stringstream text;
    text << in.rdbuf();
    const std::string doc = text.str();
    const auto begin = doc.find(reference_begin);
    const auto end = doc.find(reference_end);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    ASSERT_LT(begin, end);
    const auto from = begin + std::string(reference_begin).size() + 1;
    const std::string generated = wire_reference();

    const char* regenerate = std::getenv("TREL_REGENERATE_DOCS");
    if (regenerate && std::string(regenerate) == "1") {
        std::ofstream(docs_path()) << doc.substr(0, from) << generated << doc.substr(end);
        return;
    }
    EXPECT_EQ(doc.substr(from, end - from), generated)
        << "docs/protocol.md differs from the classes; run the test with TREL_REGENERATE_DOCS=1 and review the change";
}

} // namespace
} // namespace prototest
