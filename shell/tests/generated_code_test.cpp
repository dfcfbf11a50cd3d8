// The generated C++ and JavaScript of every class of a seeded database and
// of the server's own database, from trel against a live server: each
// header compiles, alone with the headers it includes and all classes in
// one, with each namespace option, and a program built on them stores and
// reads an object through the client library; each module loads with node,
// alone with the modules it requires and all classes in one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "shell/tests/classes_fixture.h"
#include "shell/tests/generated_code.h"

namespace generated_code_test {

using namespace classes_fixture;

class GeneratedCode : public ::testing::Test {
protected:
    trel_runner runner;
};

// Writes what "print class ^<id>$ <options>" prints for each class of the
// database into dir, named by the class id ("app::Person" in app/Person.h
// or app/Person.js); the class ids.
std::vector<std::string> write_each_class(const trel_runner& runner, const std::string& database,
                                          const std::string& dir, const std::string& options,
                                          const std::string& extension)
{
    std::vector<std::string> ids = database_classes(runner, database);
    for (const std::string& id : ids) {
        // A blank would end the pattern's word: '.' matches it.
        std::string pattern = id;
        std::replace(pattern.begin(), pattern.end(), ' ', '.');
        generated_code::write_file(generated_code::class_file(dir, id, extension),
                                   session(runner, database, "print class ^" + pattern + "$ " + options + "\n"));
    }
    return ids;
}

std::vector<std::string> write_headers(const trel_runner& runner, const std::string& database, const std::string& dir)
{
    return write_each_class(runner, database, dir, "-l=c++ -i", ".h");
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

// Each source compiled (-fsyntax-only) against the headers in its include
// directory, a few compilers at a time; the outputs of those that failed.
std::string syntax_errors(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& jobs)
{
    const std::string top = trel::testkit::source_dir();
    std::string failed;
    for (std::size_t first = 0; first < jobs.size(); first += 4) {
        std::vector<std::unique_ptr<treld_test::child>> running;
        for (std::size_t i = first; i < std::min(jobs.size(), first + 4); ++i) {
            std::vector<std::string> args{TREL_CXX, "-std=c++20", "-Wall", "-Werror", "-fsyntax-only",
                                          "-I" + jobs[i].second, "-I" + top + "/include", "-I" + top, jobs[i].first};
            running.push_back(std::make_unique<treld_test::child>(args, dir, dir));
        }
        for (std::size_t i = 0; i < running.size(); ++i)
            if (running[i]->wait_exit(std::chrono::minutes(5)) != 0)
                failed += jobs[first + i].first + ":\n" + running[i]->output() + treld_test::read_file(jobs[first + i].first);
    }
    return failed;
}

// The database of the seeding program's notes (narrow and wide strings, a
// vector, a map of strings), seeded once per program.
const std::string& notes_database()
{
    static const std::string name = [] {
        const auto seeded = shell_server_test::seed_texts(shared_server(), "classes_notes");
        if (seeded.status != 0)
            throw std::runtime_error("seeding the notes failed: " + seeded.output);
        return std::string("classes_notes");
    }();
    return name;
}

// The C++ of every seeded class, with a namespace from each class id, a
// given one or none: each class's header compiles with the headers it
// includes, and the header of all classes of a database at once compiles
// alone.
TEST_F(GeneratedCode, HeadersCompileOneByOneAndAllAtOnce)
{
    struct database_case {
        std::string name;
        std::vector<std::string> ids;
    };
    // A class embedded by another (app::Address) is a class of the database too.
    const database_case databases[] = {{seeded_database(), {"Point", "app::Address", "app::Employee", "app::Person"}},
                                       {notes_database(), {"app::Note"}}};
    const trel::testkit::temp_dir dir;
    std::vector<std::pair<std::string, std::string>> jobs;
    int n = 0;
    for (const database_case& database : databases) {
        for (const std::string& options : {std::string("-l=c++ -i"), std::string("-l=c++ -i -ns=given"),
                                           std::string("-l=c++ -i -ns=")}) {
            SCOPED_TRACE(database.name + " " + options);
            const std::string one = dir / ("one" + std::to_string(n));
            const std::vector<std::string> ids = write_each_class(runner, database.name, one, options, ".h");
            ASSERT_EQ(ids, database.ids);
            for (const std::string& id : ids) {
                const std::string source = dir / ("use" + std::to_string(n++) + ".cpp");
                generated_code::write_file(source, "#include \"" + generated_code::class_file(one, id, ".h") +
                                                       "\"\nint main() { trel::init(); }\n");
                jobs.emplace_back(source, one);
            }
            const std::string all = dir / ("all" + std::to_string(n));
            generated_code::write_file(all + "/all.h",
                                       session(runner, database.name, "print class .* " + options + "\n"));
            const std::string source = dir / ("use" + std::to_string(n++) + ".cpp");
            generated_code::write_file(source, "#include <all.h>\nint main() { trel::init(); }\n");
            jobs.emplace_back(source, all);
        }
    }
    EXPECT_EQ(syntax_errors(dir.path(), jobs), "");
}

// The C++ of classes the printer must translate (an object id member, a
// class used only inside containers, an id that is a template's name, a
// member name that is no C++ name), each class's header and all at once:
// a program built on it links and starts.
TEST_F(GeneratedCode, HeadersOfEveryShapeOfClassBuildAndStart)
{
    const std::string database = "classes_shapes";
    const auto seeded = shell_server_test::seed_shapes(shared_server(), database);
    ASSERT_EQ(seeded.status, 0) << seeded.output;
    const trel::testkit::temp_dir dir;
    const std::vector<std::string> ids = write_headers(runner, database, dir / "one");
    ASSERT_NE(std::find(ids.begin(), ids.end(), "shapes::Holder"), ids.end()) << ::testing::PrintToString(ids);
    ASSERT_NE(std::find(ids.begin(), ids.end(), "awk::Box<int, std::string>"), ids.end());
    std::vector<std::pair<std::string, std::string>> programs; // (header, include directory)
    for (const std::string& id : ids)
        programs.emplace_back(generated_code::class_file(dir / "one", id, ".h"), dir / "one");
    generated_code::write_file(dir / "all/all.h", session(runner, database, "print class .* -l=c++ -i\n"));
    programs.emplace_back(dir / "all/all.h", dir / "all");
    int n = 0;
    for (const auto& [header, include] : programs) {
        SCOPED_TRACE(header);
        const std::string text = treld_test::read_file(header);
        // The library's object id is not declared again.
        EXPECT_EQ(text.find("class object_id"), std::string::npos) << text;
        const std::string source = dir / ("use" + std::to_string(n) + ".cpp");
        const std::string program = dir / ("use" + std::to_string(n++));
        generated_code::write_file(source, "#include \"" + header +
                                               "\"\n#include <cstdio>\nint main() { trel::init(); std::puts(\"started\"); }\n");
        const auto built = build(dir.path(), include, source, program);
        ASSERT_EQ(built.status, 0) << built.output << text;
        const auto ran = treld_test::run({program}, dir.path(), dir.path());
        EXPECT_EQ(ran.output, "started\n") << text;
        EXPECT_EQ(ran.status, 0);
    }
}

TEST_F(GeneratedCode, HeadersOfTheServersDatabaseCompile)
{
    const trel::testkit::temp_dir dir;
    const std::vector<std::string> ids = write_headers(runner, "trel::server", dir / "include");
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

TEST_F(GeneratedCode, HeadersCompileAndAProgramStoresAndReadsThroughThem)
{
    const trel::testkit::temp_dir dir;
    const std::vector<std::string> ids = write_headers(runner, seeded_database(), dir / "include");
    ASSERT_EQ(ids, (std::vector<std::string>{"Point", "app::Address", "app::Employee", "app::Person"}));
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
    EXPECT_EQ(database_classes(runner, stored),
              (std::vector<std::string>{"Point", "app::Address", "app::Employee", "app::Person"}));
}

// The position of the first definition of the class in the text, and how
// many there are.
std::pair<std::size_t, std::size_t> definitions(const std::string& text, const std::string& name)
{
    const std::string head = "class " + name + "\n";
    std::size_t count = 0;
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1))
        ++count;
    return {text.find(head), count};
}

// The classes of the seeding program's "kinds" run (a member of every kind,
// a class embedded by three classes, by value, in a vector and in a map, and
// stored by none, a base class stored by none): the header of all of them
// defines each class once, after the classes it uses, with each member's
// type as described; a program built on it reads the stored objects back
// with every field as the storing program had it. The headers of one class
// each define the shared classes too, and compile used together.
TEST_F(GeneratedCode, EveryMemberKindReadsBackThroughTheGeneratedHeader)
{
    const std::string database = "classes_kinds";
    const auto seeded = shell_server_test::seed_run(shared_server(), database, "kinds");
    ASSERT_EQ(seeded.status, 0) << seeded.output;
    const std::string& stored = seeded.output;
    ASSERT_NE(stored.find("uc 255\n"), std::string::npos) << stored;

    const trel::testkit::temp_dir dir;
    const std::string all = session(runner, database, "print class ^kinds::.* -l=c++ -i\n");
    generated_code::write_file(dir / "all/all.h", all);
    const char* order[] = {"Base", "Stamp", "Left", "Every", "Right"};
    std::size_t before = 0;
    for (const char* name : order) {
        SCOPED_TRACE(name);
        const auto [at, count] = definitions(all, name);
        EXPECT_EQ(count, 1u) << all;
        EXPECT_NE(at, std::string::npos) << all;
        EXPECT_GE(at, before) << all;
        before = at;
    }
    // As described: an unsigned 8-bit member is read as unsigned.
    EXPECT_NE(all.find("    unsigned char uc;\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("#include <kinds/"), std::string::npos) << all;

    const std::vector<std::string> ids = write_headers(runner, database, dir / "one");
    // The embedded class and the base are classes of the database too.
    ASSERT_EQ(ids, (std::vector<std::string>{"kinds::Base", "kinds::Every", "kinds::Left", "kinds::Right",
                                             "kinds::Stamp"}));
    std::string together;
    for (const std::string& id : ids)
        together += "#include <" + generated_code::class_file("", id, ".h").substr(1) + ">\n";
    generated_code::write_file(dir / "together.cpp", together + "int main() { trel::init(); }\n");

    generated_code::write_file(dir / "use.cpp", R"(#include <all.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "shell/tests/seed/kinds_dump.h"

template <class T>
const T* named(trel::odb& db, const char* name)
{
    trel::obj_ref target;
    return static_cast<const T*>(db.request(target, trel::object_name(name)).ptr());
}

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    trel::init();
    std::string pw;
    std::ifstream(argv[3]) >> pw;
    trel::odb db("127.0.0.1", std::atoi(argv[1]), trel::database_name(argv[2]), trel::user_id("root"),
                 trel::password(pw));
    const auto* every = named<kinds::Every>(db, "kinds.every");
    const auto* left = named<kinds::Left>(db, "kinds.left");
    const auto* right = named<kinds::Right>(db, "kinds.right");
    if (!every || !left || !right)
        return 1;
    std::cout << kinds_dump::dump(*every, *left, *right);
    db.free_all();
}
)");
    EXPECT_EQ(syntax_errors(dir.path(), {{dir / "together.cpp", dir / "one"}}), "");
    const auto built = build(dir.path(), dir / "all", dir / "use.cpp", dir / "use");
    ASSERT_EQ(built.status, 0) << built.output << all;
    std::ofstream(dir / "root.password") << shared_server().root_password() << "\n";
    const auto ran = treld_test::run(
        {dir / "use", std::to_string(shared_server().port()), database, dir / "root.password"}, dir.path(), dir.path());
    EXPECT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(ran.output, stored);
}

// The JavaScript of each class loads with node, requiring the modules of
// the classes it uses (a base, the target of a ref<>) from their own
// files, and a derived class extends its base; the module of all classes
// at once loads alone.
TEST_F(GeneratedCode, ModulesLoad)
{
    // The empty database, of the program's own: the server's own database
    // may hold classes other tests left there.
    for (const std::string& database : {seeded_database(), notes_database(), empty_database()}) {
        SCOPED_TRACE(database);
        for (const std::string& ns : {std::string(), std::string(" -ns=given")}) {
            const trel::testkit::temp_dir dir;
            const std::vector<std::string> ids =
                write_each_class(runner, database, dir / "node_modules", "-l=js -i" + ns, ".js");
            for (const std::string& id : ids) {
                const auto r = generated_code::node_load(dir.path(), {generated_code::class_file("", id, "").substr(1)});
                EXPECT_EQ(r.status, 0) << id << "\n" << r.output;
            }
            const std::string all_classes = session(runner, database, "print class .* -l=js -i" + ns + "\n");
            if (ids.empty()) {
                // Nothing to print is said, not written as an empty module.
                EXPECT_NE(all_classes.find("ERROR: No class of the database matches"), std::string::npos)
                    << all_classes;
                continue;
            }
            const trel::testkit::temp_dir alone;
            generated_code::write_file(alone / "all.js", all_classes);
            const auto all = generated_code::node_load(alone.path(), {"./all.js"});
            EXPECT_EQ(all.status, 0) << all.output;
            EXPECT_EQ(lines_of(all.output).size(), ids.size()) << all.output;
        }
    }
    const trel::testkit::temp_dir dir;
    write_each_class(runner, seeded_database(), dir / "node_modules", "-l=js -i", ".js");
    const auto employee = generated_code::node_load(
        dir.path(), {"app/Employee"},
        "console.log(new (require('app/Employee').Employee)() instanceof require('app/Person').Person);");
    EXPECT_EQ(employee.output, "class Point {x, y, label}\n"
                               "app::Person {name, nickname, age, height, born, tags, scores, address, home, best_friend}\n"
                               "app::Employee : app::Person {company, salary}\n"
                               "true\n");
}

} // namespace generated_code_test
