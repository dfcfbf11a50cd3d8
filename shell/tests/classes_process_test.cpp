// list classes and print class on a seeded database of a live server: the
// sorted listing and its serializer ids, the plain texts against golden
// files, and the generated C++ and JavaScript of every class of the seeded
// and of the server's own database: each header compiles and a program
// built on it stores and reads an object through the client library; each
// module parses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shell/tests/classes_fixture.h"

namespace classes_process_test {

using namespace classes_fixture;

class ClassCommands : public ::testing::Test {
protected:
    std::string on_seeded(const std::string& lines) { return session(runner, seeded_database(), lines); }

    trel_runner runner;
};

TEST_F(ClassCommands, ListClassesIsSortedAndShowsEachVersionsSerializerId)
{
    const std::string plain = on_seeded("list classes\n");
    EXPECT_EQ(plain, golden("list_classes.txt", plain));

    const std::vector<std::string> lines = lines_of(on_seeded("list classes -g=no\n"));
    ASSERT_EQ(lines.size(), lines_of(plain).size());
    const std::regex with_id("([^\t]+)\t([0-9a-f]{64})");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(lines[i], parts, with_id)) << lines[i];
        EXPECT_EQ(parts[1].str(), lines_of(plain)[i]);
        // The id selects exactly that version of its class.
        EXPECT_EQ(lines_of(on_seeded("print class " + parts[2].str() + "\n")).at(2),
                  "class " + parts[1].str() + ":");
    }
}

TEST_F(ClassCommands, PrintClassPlainTextMatchesItsGoldens)
{
    struct case_t {
        std::string line;
        std::string golden;
    };
    const std::vector<case_t> cases{
        {"print class .*", "print_class_all.txt"},
        {"print class app::Employee --details", "print_class_details.txt"},
        // No name: the empty pattern, which selects nothing.
        {"print class", "print_class_none.txt"},
        // Alternation: anchored as written, texts that begin with the
        // first or end with the second.
        {"print class app::E.*|.*oint -d=x --cpp_separate_files=/tmp -i", "print_class_alternation.txt"},
    };
    for (const case_t& c : cases) {
        const std::string out = on_seeded(c.line + "\n");
        EXPECT_EQ(out, golden(c.golden, out)) << c.line;
    }
    const std::string with_ids = on_seeded("print class Point -srl\n");
    EXPECT_TRUE(std::regex_match(with_ids, std::regex("\n\nclass Point \\([0-9a-f]{64}\\):\n(.|\n)*")))
        << with_ids;
}

TEST_F(ClassCommands, UnknownLanguagesAndBadPatternsPrintNoClassText)
{
    EXPECT_EQ(on_seeded("print class .* -l=c#\n"), "ERROR: print class: --language takes c++ or js, not 'c#'\n");
    EXPECT_EQ(on_seeded("print class .* --language=\n"), "ERROR: print class: --language takes c++ or js, not ''\n");
    // The pattern's error leaves the command before anything is printed;
    // the shell prints its message alone.
    const std::string bad = on_seeded("print class app::(\n");
    EXPECT_EQ(lines_of(bad).size(), 1u) << bad;
    EXPECT_EQ(bad.find("class "), std::string::npos) << bad;
}

// Writes the header of each class of the database into dir, named by the
// class id ("app::Person" in app/Person.h); the class ids.
std::vector<std::string> write_headers(ClassCommands& test, const trel_runner& runner, const std::string& database,
                                       const std::string& dir)
{
    std::vector<std::string> ids = lines_of(session(runner, database, "list classes\n"));
    for (const std::string& id : ids) {
        std::string file = id;
        for (auto at = file.find("::"); at != std::string::npos; at = file.find("::", at))
            file.replace(at, 2, "/");
        const std::filesystem::path path = std::filesystem::path(dir) / (file + ".h");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << session(runner, database, "print class ^" + id + "$ -l=c++ -i\n");
    }
    (void)test;
    return ids;
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Compiles (and with an output, links) the source against the headers in
// `include` and the project's, as an application of this build is.
treld_test::finished build(const std::string& dir, const std::string& include, const std::string& source,
                           const std::string& output)
{
    const std::string top = trel::testkit::source_dir();
    std::vector<std::string> args{TREL_CXX, "-std=c++20", "-Wall", "-Werror", "-I" + include, "-I" + top + "/include",
                                  "-I" + top};
    for (const std::string& flag : words(TREL_APP_FLAGS))
        args.push_back(flag);
    args.push_back(source);
    if (output.empty()) {
        args.push_back("-fsyntax-only");
    } else {
        args.insert(args.end(), {"-o", output, "-Wl,--whole-archive"});
        for (const std::string& lib : words(TREL_ODB_LIBRARIES)) {
            args.push_back(lib);
            args.push_back("-Wl,-rpath," + std::filesystem::path(lib).parent_path().string());
        }
        args.insert(args.end(), {"-Wl,--no-whole-archive", TREL_FMT_LIBRARY, "-lpthread"});
    }
    // A compiler with the sanitizers, beside the rest of the suite, can take
    // longer than the half minute a command of ours is given.
    treld_test::child compiler(args, dir, dir);
    const int status = compiler.wait_exit(std::chrono::minutes(5));
    return {status, compiler.output()};
}

TEST_F(ClassCommands, GeneratedHeadersOfTheServersDatabaseCompile)
{
    const trel::testkit::temp_dir dir;
    const std::vector<std::string> ids = write_headers(*this, runner, "trel::server", dir / "include");
    // The server's catalogue is stored without class descriptions, so
    // that the list may be empty; the header of each one compiles.
    std::string source = "#include <trel/rfx.h>\n";
    for (const std::string& id : ids)
        source += "#include <" + std::regex_replace(id, std::regex("::"), "/") + ".h>\n";
    source += "int main() { trel::init(); }\n";
    std::ofstream(dir / "use.cpp") << source;
    const auto r = build(dir.path(), dir / "include", dir / "use.cpp", "");
    EXPECT_EQ(r.status, 0) << r.output << source;
}

TEST_F(ClassCommands, GeneratedHeadersCompileAndAProgramStoresAndReadsThroughThem)
{
    const trel::testkit::temp_dir dir;
    const std::vector<std::string> ids = write_headers(*this, runner, seeded_database(), dir / "include");
    ASSERT_EQ(ids, (std::vector<std::string>{"Point", "app::Employee", "app::Person"}));
    {
        std::ofstream(dir / "root.password") << shared_server().root_password() << "\n";
        std::ofstream(dir / "use.cpp") << R"(#include <Point.h>
#include <app/Employee.h>
#include <app/Person.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    trel::init();
    std::string pw;
    std::ifstream(argv[3]) >> pw;
    const auto open = [&] {
        return std::make_unique<trel::odb>("127.0.0.1", std::atoi(argv[1]), trel::database_name(argv[2]),
                                           trel::user_id("root"), trel::password(pw));
    };
    {
        auto writer = open();
        auto* e = new app::Employee;
        e->name = "Generated";
        e->nickname = L"Gen";
        e->age = 61;
        e->height = 1.75;
        e->best_friend = nullptr;
        e->address.number = 4;
        e->tags = {"one", "two"};
        e->scores = {{"go", 3}};
        e->address.street = "Header Lane";
        e->company = "Printers";
        e->salary = 12.5;
        e->home = trel::ref<Point>(new Point{});
        e->home.ptr_t()->x = 7;
        writer->commit(trel::obj_ref(app::Employee::cls, e), trel::object_name("generated.employee"));
        writer->free_all();
    }
    auto reader = open();
    trel::obj_ref target;
    const trel::obj_ref found = reader->request(target, trel::object_name("generated.employee"));
    const auto* e = static_cast<const app::Employee*>(found.ptr());
    if (!e)
        return 1;
    std::cout << e->name << " " << e->age << " " << e->tags.at(1) << " " << e->scores.at("go") << " "
              << e->address.street << " " << e->company << " " << e->salary << " " << e->home.ptr_t()->x << "\n";
    reader->free_all();
}
)";
    }
    const auto built = build(dir.path(), dir / "include", dir / "use.cpp", dir / "use");
    ASSERT_EQ(built.status, 0) << built.output;
    // Into a database of its own: the seeded one stays as the other tests
    // read it.
    const std::string stored = "classes_generated";
    const auto seeded = shell_server_test::seed_database(shared_server(), stored);
    ASSERT_EQ(seeded.status, 0) << seeded.output;
    const auto ran = treld_test::run({dir / "use", std::to_string(shared_server().port()), stored,
                                      dir / "root.password"},
                                     dir.path(), dir.path());
    EXPECT_EQ(ran.output, "Generated 61 two 3 Header Lane Printers 12.5 7\n");
    EXPECT_EQ(ran.status, 0);
    // The classes the program stored through are those the database knew.
    EXPECT_EQ(session(runner, stored, "list classes\n"), "Point\napp::Employee\napp::Person\n");
}

std::string node_check(const std::string& dir, const std::string& name, const std::string& module)
{
    std::ofstream(dir + "/" + name) << module;
    const auto r = treld_test::run({"/usr/bin/node", "--check", dir + "/" + name}, dir, dir);
    return r.status == 0 ? std::string() : r.output + module;
}

TEST_F(ClassCommands, GeneratedModulesParse)
{
    const trel::testkit::temp_dir dir;
    for (const std::string& database : {seeded_database(), std::string("trel::server")}) {
        const std::vector<std::string> ids = lines_of(session(runner, database, "list classes\n"));
        if (database != "trel::server") {
            ASSERT_FALSE(ids.empty());
        }
        int n = 0;
        for (const std::string& id : ids)
            EXPECT_EQ(node_check(dir.path(), std::to_string(n++) + ".js",
                                 session(runner, database, "print class ^" + id + "$ -l=js -i\n")),
                      "");
        for (const char* options : {"-l=js -i", "-l=js -i -ns=given", "-l=js -ns="})
            EXPECT_EQ(node_check(dir.path(), "all.js", session(runner, database, "print class .* " + std::string(options) + "\n")),
                      "")
                << options;
    }
}

} // namespace classes_process_test
