// The class printers over descriptions made in the test: the translation of
// type ids, the plain text with and without expansion (a set that leads
// back to a class ends), the C++ text of a class with one "::" in its id as
// the layout has it, and generated C++ and JavaScript for ids of every
// shape (several "::", none, two bases, pointers, a given namespace, names
// that clash in JavaScript) checked by the compiler and loaded by node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "rfx/descriptors/class_member.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_mapping.h"
#include "shell/print/class_printer_cpp.h"
#include "shell/print/class_printer_default.h"
#include "shell/print/class_printer_js.h"
#include "shell/tests/generated_code.h"
#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace class_printer_test {

using namespace orvane_admin;

struct shape {
    std::string id;
    std::vector<std::string> bases;
    std::vector<std::pair<std::string, std::string>> members; // type, name
};

// One mapping per class; each set describes every class of the list.
std::vector<trel::type_desc_mapping> described(const std::vector<shape>& shapes)
{
    std::vector<trel::type_desc_mapping> out;
    for (const shape& first : shapes) {
        trel::type_desc_set set;
        for (const shape& s : shapes) {
            auto d = std::make_unique<trel::type_desc_class>(trel::cls_id(s.id), trel::cls_version::base_version());
            for (const std::string& b : s.bases)
                d->add_base(std::make_unique<trel::type_desc_class::base_class>(trel::cls_id(b),
                                                                                trel::cls_version::base_version()));
            for (const auto& [type, name] : s.members)
                d->add_member(std::make_unique<trel::class_member>(trel::cls_id(type), trel::mbr_id(name)));
            set.add(std::move(d));
        }
        out.emplace_back(trel::cls_id(first.id), trel::srl_id(), std::move(set));
    }
    return out;
}

const trel::type_desc_class* description(const trel::type_desc_mapping& m) { return m._type_desc_set.find_class(m._cls_id); }

// What print class writes for these classes, in this order.
std::string printed(class_printer& printer, const std::vector<trel::type_desc_mapping>& classes, bool includes)
{
    for (const auto& m : classes)
        printer.defines(m._cls_id.text());
    std::ostringstream buffer;
    printer.print_begin(buffer, description(classes.front()));
    buffer << '\n';
    for (const auto& m : classes) {
        printer.print(buffer, description(m), m._srl_id, m);
        buffer << '\n';
    }
    printer.print_end(buffer, description(classes.back()));
    std::ostringstream out;
    if (includes)
        printer.print_includes(out);
    out << '\n' << buffer.str();
    return out.str();
}

TEST(ClassPrinter, TypeIdsTranslateToCppAndJavaScript)
{
    struct case_t {
        std::string id;
        std::string cpp;
        std::string js;
    };
    const std::vector<case_t> cases{
        {"trel::sint32", "int", "trel.int32"},
        {"trel::uint8", "unsigned char", "trel.char"},
        {"trel::uint64", "unsigned long", "trel.uint64_t"},
        {"trel::ldouble", "long double", "trel.ldouble"},
        {"trel::string", "std::string", "trel.string"},
        {"trel::wstring", "std::wstring", "trel.string"},
        {"trel::time_point", "std::chrono::system_clock::time_point", "trel.time_point"},
        {"trel::sequence<trel::map<trel::string, trel::sint32>>", "std::vector<std::map<std::string, int>>",
         "trel.array(trel.map(trel.string, trel.int32))"},
        {"trel::map<trel::string, trel::sequence<app::Item>>", "std::map<std::string, std::vector<app::Item>>",
         "trel.map(trel.string, trel.array(\"app::Item\"))"},
        {"trel::ref<Point>", "trel::ref<Point>", "trel.ref(Point)"},
        {"Point", "Point", "Point"},
        // A pointer stays one, to the translated type.
        {"trel::sint32*", "int*", "trel.int32"},
        {"app::Person*", "app::Person*", "\"app::Person*\""},
        // Shapes that are no container: the id as a class.
        {"trel::sequence", "trel::sequence", "\"trel::sequence\""},
    };
    for (const case_t& c : cases) {
        class_printer_cpp cpp(true, "");
        class_printer_js js(true, "");
        EXPECT_EQ(cpp.type_name(c.id), c.cpp) << c.id;
        EXPECT_EQ(js.type_name(c.id), c.js) << c.id;
    }
    // C++ alone: the library's object id, and ids that are no C++ names.
    const std::vector<std::pair<std::string, std::string>> cpp_cases{
        {"trel::object_id", "trel::obj_id"},
        {"trel::map<trel::object_id, trel::sequence<trel::object_id>>", "std::map<trel::obj_id, std::vector<trel::obj_id>>"},
        {"awk::Box<int, std::string>", "awk::Box_int__std__string_"},
        {"9lives::a-b*", "_9lives::a_b*"},
        {"app::class", "app::class_"},
    };
    for (const auto& [id, expected] : cpp_cases) {
        class_printer_cpp cpp(true, "");
        EXPECT_EQ(cpp.type_name(id), expected) << id;
    }
}

TEST(ClassPrinter, IncludesAreCollectedOncePerHeaderSortedInTheirGroups)
{
    class_printer_cpp cpp(true, "");
    for (const char* id : {"trel::map<trel::string, trel::sint32>", "b::Z*", "trel::sequence<a::Y>", "trel::string",
                           "trel::ref<b::Z>"})
        cpp.type_name(id);
    std::ostringstream out;
    cpp.print_includes(out);
    EXPECT_EQ(out.str(), "#pragma once\n\n#include <a/Y.h>\n#include <b/Z.h>\n#include <trel/rfx.h>\n"
                         "#include <map>\n#include <string>\n#include <vector>\n");
}

// A class the output defines gets no include line; one it only uses does,
// a base as well as a member's class.
TEST(ClassPrinter, IncludesNameTheClassesUsedButNotDefinedInTheOutput)
{
    const auto classes = described({{"app::Shape", {}, {}},
                                    {"app::Point", {"app::Shape"}, {{"trel::ref<app::Other>", "other"}, {"Top*", "top"}}}});
    class_printer_cpp alone(true, "");
    const std::string point_alone = printed(alone, {classes[1]}, true);
    EXPECT_EQ(point_alone.substr(0, point_alone.find("\n\nnamespace")),
              "#pragma once\n\n#include <Top.h>\n#include <app/Other.h>\n#include <app/Shape.h>\n#include <trel/rfx.h>");
    class_printer_cpp both(true, "");
    const std::string with_base = printed(both, classes, true);
    EXPECT_EQ(with_base.substr(0, with_base.find("\n\nnamespace")),
              "#pragma once\n\n#include <Top.h>\n#include <app/Other.h>\n#include <trel/rfx.h>");
}

TEST(ClassPrinter, PlainTextListsBasesAndMembersAndExpandsDescribedClasses)
{
    const auto classes = described({
        {"app::Base", {}, {{"trel::sint32", "id"}}},
        {"app::Item", {"app::Base"}, {{"trel::string", "name"}, {"app::Part", "part"}, {"trel::sequence<app::Part>", "parts"}}},
        {"app::Part", {}, {{"trel::double", "weight"}}},
    });
    class_printer_default plain(false, false);
    EXPECT_EQ(printed(plain, {classes[1]}, false), "\n\nclass app::Item:\n  base classes:\n    app::Base, \n"
                                                   "  member fields:\n    trel::string name;\n    app::Part part;\n"
                                                   "    trel::sequence<app::Part> parts;\n\n");
    class_printer_default expanded(true, true);
    EXPECT_EQ(printed(expanded, {classes[1]}, false),
              "\n\nclass app::Item (" + std::string(64, '0') +
                  "):\n  base classes:\n    app::Base{\n    member fields:\n      trel::sint32 id;\n    }, \n"
                  "  member fields:\n    trel::string name;\n    app::Part part{\n    member fields:\n"
                  "      trel::double weight;\n    };\n    trel::sequence<app::Part> parts;\n\n");
}

TEST(ClassPrinter, ExpansionStopsAtAClassAlreadyOnThePath)
{
    // Descriptions from a server, or from a restored backup, may lead back
    // to a class: by a base and by an embedded member.
    const auto classes = described({
        {"Loop", {"Loop"}, {{"Ring", "ring"}}},
        {"Ring", {}, {{"Loop", "back"}}},
    });
    class_printer_default expanded(false, true);
    EXPECT_EQ(printed(expanded, {classes[0]}, false),
              "\n\nclass Loop:\n  base classes:\n    Loop, \n  member fields:\n    Ring ring{\n    member fields:\n"
              "      Loop back;\n    };\n\n");
}

TEST(ClassPrinter, CppTextOfAClassWithOneSeparatorFollowsTheLayout)
{
    const auto classes = described({{"app::Point", {"app::Shape"}, {{"trel::sint32", "x"}, {"trel::map<trel::string, trel::sint32>", "tags"}}},
                                    {"app::Shape", {}, {}}});
    class_printer_cpp cpp(true, "");
    EXPECT_EQ(printed(cpp, {classes[1], classes[0]}, true),
              "#pragma once\n\n#include <trel/rfx.h>\n#include <map>\n#include <string>\n\n"
              "namespace app {\n\n"
              "  class Shape\n  {\n  public:\n\n"
              "    static inline trel::cls<Shape> cls{\"app::Shape\"};\n"
              "    static void trel_class_init(trel::cls<app::Shape>& c) {\n    }\n  };\n\n"
              "  class Point\n    : public app::Shape\n  {\n  public:\n    int x;\n    std::map<std::string, int> tags;\n\n"
              "    static inline trel::cls<Point> cls{\"app::Point\"};\n"
              "    static void trel_class_init(trel::cls<app::Point>& c) {\n      c.base<app::Shape>();\n"
              "      c.member(&app::Point::x, \"x\");\n      c.member(&app::Point::tags, \"tags\");\n    }\n  };\n\n"
              "}\n");
}

TEST(ClassPrinter, JavaScriptTextOfPlainIdsFollowsTheLayout)
{
    const auto classes = described({{"Shape", {}, {}}, {"Point", {"Shape"}, {{"trel::sint32", "x"}}}});
    class_printer_js js(true, "");
    EXPECT_EQ(printed(js, classes, true),
              "const trel = require(\"trel\");\n\n\n\n"
              "class Shape {\n  constructor() {}\n};\nexports.Shape=Shape;\n\ntrel.class(Shape, [\n  ]);\n"
              "  class Point extends Shape {\n  x;\n  constructor() { super(); }\n};\nexports.Point=Point;\n\n"
              "trel.class(Point, [Shape], [\n    {\"x\":trel.int32},\n  ]);\n");
}

// Classes of every shape of id, bases before the classes derived from them.
const std::vector<shape> every_shape{
    {"Shape", {}, {{"trel::sint32", "x"}, {"trel::sequence<trel::string>", "names"}}},
    {"geo::Mark", {}, {{"trel::wstring", "text"}}},
    {"geo::deep::Circle", {"Shape"}, {{"trel::double", "r"}, {"geo::deep::Circle*", "next"}, {"trel::ref<Shape>", "of"}}},
    {"geo::Square", {"Shape", "geo::Mark"},
     {{"trel::map<trel::string, trel::sequence<trel::sint64>>", "table"}, {"trel::time_point", "made"},
      {"trel::bool", "done"}, {"geo::Mark", "mark"}}},
};

// The compiler's verdict on the header, which must define the classes
// without any other header of theirs.
std::string compile_errors(const std::string& header_text)
{
    const trel::testkit::temp_dir dir;
    {
        std::ofstream(dir / "generated.h") << header_text;
        std::ofstream(dir / "use.cpp") << "#include \"generated.h\"\nint main() { trel::init(); }\n";
    }
    const std::string source = trel::testkit::source_dir();
    const auto r = treld_test::run({TREL_CXX, "-std=c++20", "-fsyntax-only", "-Wall", "-Werror", "-I" + source + "/include",
                                    "-I" + source, dir / "use.cpp"},
                                   dir.path(), dir.path());
    return r.status == 0 ? std::string() : r.output;
}

TEST(ClassPrinter, GeneratedCppCompilesForIdsOfEveryShape)
{
    const auto classes = described(every_shape);
    for (const auto& [from_id, space] :
         std::vector<std::pair<bool, std::string>>{{true, ""}, {false, "given"}, {false, "a::b"}, {false, ""}}) {
        class_printer_cpp cpp(from_id, space);
        const std::string text = printed(cpp, classes, true);
        EXPECT_EQ(compile_errors(text), "") << text;
    }
}

// Class ids and member names that are no C++ names, and members of the
// library's object id: each header compiles, and a program built on it
// registers every class and member under its stored text.
TEST(ClassPrinter, GeneratedCppOfNamesThatAreNoCppNamesBuildsAndRegistersTheStoredNames)
{
    struct name_case {
        const char* label;
        std::vector<shape> classes;
    };
    const name_case cases[] = {
        {"a template id and a member name with quotes and brackets",
         {{"awk::Box<int, std::string>", {}, {{"trel::sint32", "odd name<&>\"'"}, {"trel::string", "class"}}}}},
        {"components that begin with digits or hold dashes, a backslash and a control character",
         {{"9lives::a-b", {}, {{"trel::sint32", "x y"}, {"trel::double", "back\\slash\t"}}}}},
        {"a base and a member of a class with such an id",
         {{"odd name<&>", {}, {{"trel::sint32", "v"}}},
          {"app::Holder", {"odd name<&>"}, {{"odd name<&>", "held"}, {"trel::sequence<odd name<&>>", "more"}}}}},
        {"object ids, alone and in containers",
         {{"app::Ids", {}, {{"trel::object_id", "_id"}, {"trel::sequence<trel::object_id>", "_ids"},
                             {"trel::map<trel::object_id, trel::string>", "_names"}}}}},
    };
    const std::string source = trel::testkit::source_dir();
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.label);
        class_printer_cpp cpp(true, "");
        const std::string text = printed(cpp, described(c.classes), true);
        // The program looks each stored name up in the registry.
        std::string checks;
        for (const shape& k : c.classes) {
            checks += "    check(R\"~~(" + k.id + ")~~\", {";
            for (const auto& [type, name] : k.members)
                checks += "R\"~~(" + name + ")~~\", ";
            checks += "});\n";
        }
        const trel::testkit::temp_dir dir;
        std::ofstream(dir / "generated.h") << text;
        std::ofstream(dir / "use.cpp")
            << "#include <cstdio>\n#include <exception>\n#include <initializer_list>\n#include \"generated.h\"\n"
               "static int failed = 0;\n"
               "static void check(const char* id, std::initializer_list<const char*> members) {\n"
               "    const trel::cls_class_base* c = nullptr;\n"
               "    try {\n"
               "        c = dynamic_cast<const trel::cls_class_base*>(&trel::cls_reg::get_cls(trel::cls_id(id)));\n"
               "    } catch (const std::exception&) {\n"
               "    }\n"
               "    if (!c) { std::printf(\"no class %s\\n\", id); ++failed; return; }\n"
               "    for (const char* m : members)\n"
               "        if (!c->get_member(trel::mbr_id(m))) { std::printf(\"no member %s of %s\\n\", m, id); ++failed; }\n"
               "}\n"
               "int main() {\n    trel::init();\n"
            << checks << "    std::printf(\"checked\\n\");\n    return failed;\n}\n";
        // Compiled and linked as an application of this build is.
        std::vector<std::string> args{TREL_CXX, "-std=c++20", "-Wall", "-Werror", "-I" + source + "/include",
                                      "-I" + source};
        std::istringstream flags(TREL_APP_FLAGS);
        for (std::string flag; flags >> flag;)
            args.push_back(flag);
        args.insert(args.end(), {dir / "use.cpp", "-o", dir / "use", "-Wl,--whole-archive"});
        std::istringstream libs(TREL_ODB_LIBRARIES);
        for (std::string lib; libs >> lib;) {
            args.push_back(lib);
            args.push_back("-Wl,-rpath," + lib.substr(0, lib.rfind('/')));
        }
        args.insert(args.end(), {"-Wl,--no-whole-archive", TREL_FMT_LIBRARY, "-lpthread"});
        const auto built = treld_test::run(args, dir.path(), dir.path());
        ASSERT_EQ(built.status, 0) << built.output << text;
        const auto ran = treld_test::run({dir / "use"}, dir.path(), dir.path());
        EXPECT_EQ(ran.status, 0) << ran.output << text;
        EXPECT_EQ(ran.output, "checked\n") << text;
        // The library's object id is the library's type.
        EXPECT_EQ(text.find("class object_id"), std::string::npos) << text;
    }
}

TEST(ClassPrinter, GeneratedCppRefusesMemberNamesThatMakeTheSameCppName)
{
    class_printer_cpp cpp(true, "");
    try {
        printed(cpp, described({{"app::Twice", {}, {{"trel::sint32", "a b"}, {"trel::sint32", "a-b"}}}}), true);
        ADD_FAILURE() << "no refusal";
    } catch (const std::runtime_error& refusal) {
        EXPECT_STREQ(refusal.what(), "Members of class app::Twice have names that make the same C++ name a_b");
    }
}

// Classes whose names clash in JavaScript: two with the same last
// component, one whose last component is a reserved word, a member named
// constructor, and a class referred to before it is defined.
const std::vector<shape> clashing_names{
    {"a::X", {}, {{"trel::sint32", "constructor"}}},
    {"b::X", {"a::X"}, {{"trel::ref<X>", "plain"}, {"trel::sequence<ns::delete>", "deleted"}}},
    {"X", {}, {}},
    {"ns::delete", {}, {}},
};

// The module of all the classes loads with the module "trel" present, and
// so does each class's module alone, requiring the modules of the classes
// it uses from modules of their own.
TEST(ClassPrinter, GeneratedJavaScriptLoadsForIdsOfEveryShape)
{
    for (const std::vector<shape>* shapes : {&every_shape, &clashing_names}) {
        const auto classes = described(*shapes);
        for (const auto& [from_id, space] : std::vector<std::pair<bool, std::string>>{{true, ""}, {false, "given"}}) {
            const trel::testkit::temp_dir dir;
            class_printer_js all(from_id, space);
            const std::string text = printed(all, classes, true);
            generated_code::write_file(dir / "all.js", text);
            const auto loaded = generated_code::node_load(dir.path(), {"./all.js"});
            EXPECT_EQ(loaded.status, 0) << loaded.output << text;
            EXPECT_EQ(static_cast<std::size_t>(std::count(loaded.output.begin(), loaded.output.end(), '\n')),
                      shapes->size())
                << loaded.output;

            std::vector<std::string> modules;
            for (std::size_t i = 0; i < classes.size(); ++i) {
                class_printer_js one(from_id, space);
                generated_code::write_file(generated_code::class_file(dir / "node_modules", shapes->at(i).id, ".js"),
                                           printed(one, {classes[i]}, true));
                modules.push_back(generated_code::class_file("", shapes->at(i).id, "").substr(1));
            }
            for (const std::string& module : modules) {
                const auto alone = generated_code::node_load(dir.path(), {module});
                EXPECT_EQ(alone.status, 0) << module << "\n" << alone.output;
            }
        }
    }
    // What the stand-in got from the module of every shape: the classes
    // as values where they are identifiers, the others as their ids.
    const trel::testkit::temp_dir dir;
    class_printer_js js(true, "");
    generated_code::write_file(dir / "all.js", printed(js, described(every_shape), true));
    EXPECT_EQ(generated_code::node_load(dir.path(), {"./all.js"}).output,
              "class Shape {x, names}\n"
              "geo::Mark {text}\n"
              "geo::deep::Circle : class Shape {r, next, of}\n"
              "geo::Square : class Shape, geo::Mark {table, made, done, mark}\n");
}

// A fixed-size array member is declared as one array, of arrays when nested;
// inside a container it is a std::array; JavaScript lists its items.
TEST(ClassPrinter, FixedSizeArraysAreDeclaredAsArrays)
{
    const auto classes = described({{"app::Tag",
                                     {},
                                     {{"trel::array<trel::uint8, 4>", "code"},
                                      {"trel::array<trel::array<trel::sint32, 3>, 2>", "grid"},
                                      {"trel::sequence<trel::array<trel::double, 2>>", "points"}}}});
    class_printer_cpp cpp(true, "");
    const std::string text = printed(cpp, classes, true);
    for (const char* line : {"  unsigned char code[4];\n", "  int grid[2][3];\n",
                             "  std::vector<std::array<double, 2>> points;\n", "#include <array>\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    class_printer_js js(true, "");
    EXPECT_EQ(js.type_name("trel::array<trel::uint8, 4>"), "trel.array(trel.char)");
    // Not an array: a length that is no number.
    EXPECT_EQ(cpp.type_name("trel::array<trel::uint8, n>").find("std::array"), std::string::npos);
}

} // namespace class_printer_test
