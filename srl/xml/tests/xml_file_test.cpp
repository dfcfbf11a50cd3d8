// Settings files: an object written to a file as a document and read back,
// the file replaced as a whole, and what reading a file that is missing or
// holds something else gives.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "srl/xml/xml_file.h"
#include "srl/xml_exceptions.h"
#include "testing/temp_dir.h"
#include "xml_test_classes.h"

namespace {

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    return os.str();
}

void put(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

xt::settings sample()
{
    xt::settings s;
    s.data_dir = "/srv/trel <main>";
    s.port = 7700;
    s.daemon = false;
    s.timeout = 0.1;
    s.cache = 18446744073709551615ul;
    s.hosts = {"alpha", "beta & gamma"};
    s.limits = {{"connections", 64}, {"queues", -1}};
    return s;
}

TEST(xml_file, a_settings_object_reads_back_equal)
{
    trel::testkit::temp_dir dir;
    const std::string path = dir / "trel.config";
    xt::settings s = sample();
    ASSERT_TRUE(trel::to_xml(path.c_str(), &s));

    const std::string text = contents(path);
    EXPECT_EQ(text.rfind("<objectlibrary serializer=\"trel::srl_xml\"><object type=\"xt::settings\" id=\"", 0), 0u);
    EXPECT_EQ(text.find('\n'), std::string::npos); // one line
    EXPECT_EQ(text.substr(text.size() - 25), "</object></objectlibrary>");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    std::unique_ptr<xt::settings> back(trel::from_xml<xt::settings>(path.c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back.get(), &s);
    EXPECT_EQ(*back, s);
}

TEST(xml_file, writing_replaces_the_whole_file)
{
    trel::testkit::temp_dir dir;
    const std::string path = dir / "trel.config";
    put(path, std::string(100000, 'x')); // longer than the new document
    put(path + ".tmp", "left over");
    xt::settings s = sample();
    ASSERT_TRUE(trel::to_xml(path.c_str(), &s));
    EXPECT_EQ(contents(path).find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    std::unique_ptr<xt::settings> back(trel::from_xml<xt::settings>(path.c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(*back, s);

    // A failure of the serializer leaves the old file as it was.
    const std::string before = contents(path);
    xt::unwritable u;
    try {
        trel::to_xml(path.c_str(), &u);
        ADD_FAILURE() << "no externalizer expected";
    } catch (const trel::exception_no_externalizer& e) {
        EXPECT_STREQ(e.what(), "no externalizer for xt::opaque");
    }
    EXPECT_EQ(contents(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // A file that cannot be written is reported, not taken for written.
    EXPECT_FALSE(trel::to_xml((dir / "missing/trel.config").c_str(), &s));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(xml_file, reading_what_is_no_settings_document)
{
    trel::testkit::temp_dir dir;
    const std::string path = dir / "trel.config";
    const std::string head = "<objectlibrary serializer=\"trel::srl_xml\">";

    EXPECT_EQ(trel::from_xml<xt::settings>((dir / "absent").c_str()), nullptr);
    EXPECT_EQ(trel::from_xml<xt::settings>(dir.path().c_str()), nullptr); // a directory

    const std::string others[] = {
        "",
        "port=7700\n",
        head + "</objectlibrary>",
        head + "<object type=\"xt::node\" id=\"0000000000000001\"></object></objectlibrary>",
        head + "<object type=\"no::such\" id=\"0000000000000001\"></object></objectlibrary>",
    };
    const int nodes = xt::node::live;
    for (const auto& text : others) {
        SCOPED_TRACE(text);
        put(path, text);
        EXPECT_EQ(trel::from_xml<xt::settings>(path.c_str()), nullptr);
    }
    EXPECT_EQ(xt::node::live, nodes);

    // A hand-edited file: white space between tags, members left out.
    put(path, head + "\n  <object type=\"xt::settings\" id=\"0000000000000001\">\n    <memberlist>\n"
                     "      <member type=\"trel::sint32\" name=\"port\">8000</member>\n"
                     "    </memberlist>\n  </object>\n</objectlibrary>\n");
    std::unique_ptr<xt::settings> edited(trel::from_xml<xt::settings>(path.c_str()));
    ASSERT_NE(edited, nullptr);
    xt::settings expected;
    expected.port = 8000;
    EXPECT_EQ(*edited, expected);

    // Malformed attributes are not a missing document: the caller hears of it.
    put(path, head + "<object type=xt::settings></object></objectlibrary>");
    EXPECT_THROW(trel::from_xml<xt::settings>(path.c_str()), trel::exeption_expected_quotation);
}

} // namespace
