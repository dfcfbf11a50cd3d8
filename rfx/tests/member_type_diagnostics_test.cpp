// A member whose type cannot be stored stops the compile of its class's
// declaration with a message that says what the type is and what to
// declare instead, and names the member's full type; every type that can
// be stored still compiles.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace {

// Generates one C++ source whose class has a member of every listed type, runs the compiler on it
// and checks the text it prints. The refused and accepted tables feed the same two strings, one
// for the member declarations and one for the c.member calls, under a running number that keeps
// the names unique. A single compile yields all the refusals, so an accepted type that raised an
// error would push the total above the number of refused rows. Each refused row is then looked up
// by its message and its type name.
struct refused_member {
    const char* declaration; // the member's type
    // Uses the compiler's own spelling, so long becomes long int. For a container it is the
    // element type that is refused: std::vector<std::optional<long>> is reported as
    // std::optional<long int>.
    const char* shown;       // how the compiler names it
    const char* message;     // what the refusal says
};

const refused_member refused[] = {
    {"std::optional<int>", "std::optional<int>", "a std::optional member cannot be stored: declare a std::unique_ptr<T>"},
    {"std::array<int, 3>", "std::array<int, 3>", "a std::array member cannot be stored: declare a C array T[N]"},
    {"std::deque<int>", "std::deque<int>", "a std::deque member cannot be stored: declare a std::vector<T>"},
    {"std::shared_ptr<int>", "std::shared_ptr<int>", "a std::shared_ptr or std::weak_ptr member cannot be stored"},
    {"colour", "colour", "an enum member cannot be stored: declare its underlying integer type"},
    {"char16_t", "char16_t", "a char8_t, char16_t or char32_t member cannot be stored"},
    {"std::u16string", "std::__cxx11::basic_string<char16_t>", "only std::string and std::wstring members can be stored"},
    {"std::unordered_set<int>", "std::unordered_set<int>", "a std::unordered_set or std::multiset member cannot be stored"},
    // Inside containers too, where the first write would find them.
    {"std::vector<std::optional<long>>", "std::optional<long int>", "a std::optional member cannot be stored"},
    {"std::map<int, std::deque<short>>", "std::deque<short int>", "a std::deque member cannot be stored"},
    {"std::unique_ptr<char32_t[]>", "char32_t", "a char8_t, char16_t or char32_t member cannot be stored"},
};

const char* const accepted[] = {
    "int",
    "wchar_t",
    "trel::time_point",
    "std::string",
    "std::wstring",
    "std::vector<std::map<int, std::string>>",
    "std::list<std::set<double>>",
    "std::unordered_map<std::string, std::vector<long>>",
    "std::unique_ptr<int>",
    "int[3]",
    "trel::ref<target>",
    "target*",
    "target",
};

// Returns what the command writes to its standard output, or an empty string if popen fails. The
// exit status is dropped, so callers judge by the text alone.
std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf;
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
        out.append(buf.data(), n);
    pclose(p);
    return out;
}

TEST(member_type_diagnostics, refused_types_stop_the_compile_with_what_to_declare_instead)
{
    trel::testkit::temp_dir dir;
    std::string members, declared;
    std::size_t n = 0;
    for (const auto& r : refused) {
        members += std::string("    ") + r.declaration + " m" + std::to_string(n) + ";\n";
        declared += "        c.member(&probe::m" + std::to_string(n) + ", \"m" + std::to_string(n) + "\");\n";
        ++n;
    }
    for (const char* a : accepted) {
        std::string type = a, suffix;
        // In a declaration the array extent follows the name, so int[3] is split into int and [3].
        // With 11 refused rows and nine accepted ones before it, the result is int m20[3]{}.
        if (const auto b = type.find('['); b != std::string::npos) {
            suffix = type.substr(b);
            type.resize(b);
        }
        members += "    " + type + " m" + std::to_string(n) + suffix + "{};\n";
        declared += "        c.member(&probe::m" + std::to_string(n) + ", \"m" + std::to_string(n) + "\");\n";
        ++n;
    }
    const std::string source = dir / "probe.cpp";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the compiler reads it.
    std::ofstream(source) << "#include <deque>\n#include <optional>\n#include <unordered_set>\n"
                             "#include \"trel/rfx.h\"\n"
                             "enum class colour { red };\n"
                             "struct target {\n"
                             "    static trel::cls<target> kmv_class;\n"
                             "    static void kmv_class_init(trel::cls<target>&) {}\n"
                             "};\n"
                             "struct probe {\n"
                          << members
                          << "    static trel::cls<probe> kmv_class;\n"
                             "    static void kmv_class_init(trel::cls<probe>& c)\n    {\n"
                          << declared << "    }\n};\n";
    const std::string top = trel::testkit::source_dir();
    // Diagnostics go to standard error while popen captures standard output, hence the 2>&1. With
    // -fsyntax-only no object file is written.
    const std::string out = run(std::string(TREL_CXX) + " -std=c++20 -fsyntax-only -I" + top + " -I" + top +
                                "/include " + source + " 2>&1");
    std::size_t errors = 0;
    for (std::size_t at = out.find("error:"); at != std::string::npos; at = out.find("error:", at + 1))
        ++errors;
    // One refusal per refused member, none for the others.
    EXPECT_EQ(errors, std::size(refused)) << out;
    for (const auto& r : refused) {
        SCOPED_TRACE(r.declaration);
        EXPECT_NE(out.find(r.message), std::string::npos) << out;
        // This is how GCC names a template argument in a diagnostic. The closing bracket makes the
        // match cover the type's full name, not just its beginning.
        EXPECT_NE(out.find(std::string("[with M = ") + r.shown + "]"), std::string::npos) << out;
    }
}

} // namespace
