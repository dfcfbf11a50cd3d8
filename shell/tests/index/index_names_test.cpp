// The index commands' pieces without a server: byte counts with their unit,
// the names a listing's pattern selects, the class an index name addresses,
// the option words, the listing text of a list made here, and the question
// before an action.

#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/option.h"
#include "client/odb.h"
#include "client/tests/FakeClientIf.h"
#include "error/server_exceptions.h"
#include "server/types/index_desc.h"
#include "shell/argv.h"
#include "shell/commands/index/cmd_index_base.h"
#include "shell/commands/index/format_bytes.h"
#include "shell/commands/index/index_listing.h"
#include "shell/commands/index/index_names.h"
#include "shell/shell.h"
#include "shell/printable_name.h"

namespace index_names_test {

using namespace orvane_admin;

// The count is divided by 1024 until it fits a unit and the remainder is dropped: 1536 is one and
// a half kB and shows as 1kB, and one byte less than 1MB still shows as 1023kB.
TEST(IndexFigures, ByteCountsTakeTheirUnitWithoutRoundingAndBeyondTheTableAndClassIdsJoin)
{
    constexpr std::uint64_t all_ones = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::uint64_t count;
        const char* text;
    } cases[] = {
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1kB"},
        {1536, "1kB"},
        {(1ULL << 20) - 1, "1023kB"},
        {1ULL << 20, "1MB"},
        {12288, "12kB"},
        {5ULL << 30, "5GB"},
        {3ULL << 40, "3TB"},
        {1ULL << 50, "1PT"},
        {(1ULL << 60) - 1, "1023PT"},
        // Beyond the petabyte step.
        {1ULL << 60, "1EB"},
        {all_ones - 1, "15EB"},
        // The size of a file the server could not read.
        {all_ones, "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trel::format_bytes(c.count), c.text) << c.count;
    // Class ids of a range joined, a missing description skipped.
    trel::type_index a, b;
    // These two, with the null pointer between them, check that a skipped element leaves no empty
    // place or second comma in the joined text.
    a.describe(trel::cls_id("app::A"), "", trel::index_type::hashmap, trel::index_status());
    b.describe(trel::cls_id("B"), "", trel::index_type::hashmap, trel::index_status());
    const std::vector<trel::type_index*> range{&a, nullptr, &b};
    EXPECT_EQ(orvane_admin::fmt_range(range.begin(), range.end()), "app::A, B");
    EXPECT_EQ(orvane_admin::fmt_range(range.begin(), range.begin()), "");
    // A narrower count is no marker: its all-ones value is a size.
    EXPECT_EQ(trel::format_bytes(std::numeric_limits<std::uint32_t>::max()), "3GB");
}

// Descriptions as the server sends them for the filter: of Point with x and
// label, app::Person with name, app::Employee below it and a class without
// field indices, each with its matching fields only. (The classes that match
// neither way are sent too, as the classes of base and subclass links are:
// the listing shows nothing of them.)
std::unique_ptr<trel::indices> sample_list(const std::string& filter = ".*")
{
    // The filter is applied to field names alone. Every class is put in the list whatever the
    // filter, so the code under test has to leave out the classes that do not match.
    const std::regex served(filter);
    std::vector<std::unique_ptr<trel::type_index>> all;
    // Returns a plain pointer that stays good while the vector grows, since growing moves the
    // unique_ptrs and not the objects they own.
    auto type = [&](const char* cls, std::uint64_t objects) {
        auto& t = all.emplace_back(std::make_unique<trel::type_index>());
        t->describe(trel::cls_id(cls), std::string("/db/") + cls + ".tix", trel::index_type::hashmap,
                    trel::index_status(trel::index_status::good));
        // Only these two figures are set for a class; the cache and block figures keep their
        // defaults, which the listing tests expect to see as 0.
        trel::index_figures f;
        f.object_count = objects;
        f.file_size = 16;
        t->figures(f);
        return t.get();
    };
    auto field = [&](trel::type_index* owner, const char* name, const char* field_type, std::uint64_t size) {
        // The whole qualified name has to match: "Point::x" lets one field through, while "Point"
        // lets none through.
        if (!std::regex_match(name, served))
            return;
        auto* f = new trel::field_index;
        f->describe(trel::cls_id(field_type), trel::field_name(name), std::string("/db/") + name + ".fix",
                    trel::index_type::btree, trel::index_status(trel::index_status::good));
        trel::index_figures figures;
        // The entry count is copied from the class, so type() must have set the figures of the
        // owner first. Both fields of Point therefore show 25 entries.
        figures.object_count = owner->object_count();
        figures.file_size = size;
        figures.cache_capacity = 1000;
        figures.block_count = 2;
        figures.block_entry_count = 168;
        figures.block_size = 4096;
        f->figures(figures);
        trel::option_set options;
        // The option value of 500 differs from the capacity of 1000 above, so a listing that mixed
        // up the Cache line and the Properties block would fail.
        options.add(trel::option("cache_size", 500));
        f->options(options);
        owner->add_field_index(f);
    };
    trel::type_index* point = type("Point", 25);
    field(point, "Point::x", "trel::sint32", 12288);
    // The all-ones size is the marker for a file that could not be read, and makes the listing say
    // "size unknown" in place of a byte count.
    field(point, "Point::label", "trel::string", std::numeric_limits<std::uint64_t>::max());
    trel::type_index* person = type("app::Person", 6);
    field(person, "app::Person::name", "trel::string", 12288);
    trel::type_index* employee = type("app::Employee", 2);
    // This one call supplies both directions: the listing shows Person as a base class of Employee
    // and Employee as a subclass of Person.
    employee->add_base(person);
    type("Bare", 1);
    auto list = std::make_unique<trel::indices>();
    // release() gives each class up to the list. They go in as they were made, and the listing
    // tests rely on that order, which is not alphabetical.
    for (auto& t : all)
        list->add(t.release());
    return list;
}

TEST(IndexNames, APatternSelectsWholeNamesOfTheKindsAsked)
{
    const auto list = sample_list();
    using names = std::set<std::string>;
    // The kinds act as a filter besides the pattern: ".*" gives seven names for all kinds, three
    // for fields and four for classes.
    const struct {
        const char* pattern;
        int kinds;
        names expected;
    } cases[] = {
        {".*",
         all_index_kinds,
         {"Bare", "Point", "Point::label", "Point::x", "app::Employee", "app::Person", "app::Person::name"}},
        {".*", field_index_kind, {"Point::label", "Point::x", "app::Person::name"}},
        {".*", type_index_kind, {"Bare", "Point", "app::Employee", "app::Person"}},
        // A class id selects its type index, not the fields below it.
        {"Point", all_index_kinds, {"Point"}},
        // Whole names only: a piece of a name is no match.
        {"Person", all_index_kinds, {}},
        {"x", field_index_kind, {}},
        {"Point::.*", field_index_kind, {"Point::label", "Point::x"}},
        {"app::.*", type_index_kind, {"app::Employee", "app::Person"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matching_index_names(list.get(), std::regex(c.pattern), c.kinds), c.expected)
            << c.pattern << " kinds " << c.kinds;
    // A null list, which a reply without a list leads to, counts as one with no indices.
    EXPECT_TRUE(matching_index_names(nullptr, std::regex(".*"), all_index_kinds).empty());

    // A name the server reports twice is held once.
    auto twice = std::make_unique<trel::indices>();
    // Two separate objects with the same class id are added, so it is the resulting set of names
    // that removes the duplicate.
    for (int i = 0; i < 2; ++i) {
        auto* t = new trel::type_index;
        t->describe(trel::cls_id("Point"), "", trel::index_type::hashmap, trel::index_status());
        twice->add(t);
    }
    EXPECT_EQ(matching_index_names(twice.get(), std::regex("P.*"), all_index_kinds), names{"Point"});
}

TEST(IndexNames, AnIndexNameAddressesTheLongestClassItBeginsWith)
{
    // "app", "app::Person" and "app::Person::Inner" are nested on purpose. All three begin
    // "app::Person::Inner::x", and a search that stopped at the first or the shortest would give
    // the wrong class.
    const std::set<std::string> classes{"Point", "app::Person", "app::Person::Inner", "app"};
    const struct {
        const char* name;
        std::set<std::string> known;
        const char* cls;
    } cases[] = {
        {"app::Person::name", classes, "app::Person"},
        {"app::Person::Inner::x", classes, "app::Person::Inner"},
        {"Point::x", classes, "Point"},
        // A class the database does not hold: the text before the first "::".
        {"app::Person::name", {}, "app"},
        {"lib::Thing::x", classes, "lib"},
        // A '.' ends the class part: what follows is inside a member.
        {"Point::a.app::Person::b", classes, "Point"},
        {"x.app::Person::b", classes, ""},
        // No "::" at all: no class.
        {"name", classes, ""},
        {"", classes, ""},
    };
    // In "Point::a.app::Person::b" the text is cut at the '.', leaving "Point::a" and so Point. In
    // "x.app::Person::b" only "x" is left, which has no "::" and gives an empty class id.
    for (const auto& c : cases)
        EXPECT_EQ(index_class(trel::field_name(c.name), c.known).text(), c.cls) << c.name;
}

TEST(IndexNames, TheListedNameOfANameFormAndItsLiteralPattern)
{
    // A field name that already begins with its class is not prefixed a second time. The next two
    // lines cover a bare member name, which gets the class and "::", and an empty class id, which
    // adds nothing.
    EXPECT_EQ(listed_index_name(trel::cls_id("app::Person"), trel::field_name("app::Person::name")),
              "app::Person::name");
    EXPECT_EQ(listed_index_name(trel::cls_id("Point"), trel::field_name("x")), "Point::x");
    EXPECT_EQ(listed_index_name(trel::cls_id(""), trel::field_name("Point")), "Point");
    // The second text holds the characters that have a meaning in a regular expression. Once
    // escaped, it has to match itself.
    for (const std::string text : {"Point::x", "a.b*c+d?(e)[f]{1}|g^h$\\i"})
        EXPECT_TRUE(std::regex_match(text, std::regex(regex_literal(text)))) << text;
    EXPECT_FALSE(std::regex_match("Point::xy", std::regex(regex_literal("Point::x"))));
    // An unescaped '.' would accept any character, so this match would wrongly succeed.
    EXPECT_FALSE(std::regex_match("aXb", std::regex(regex_literal("a.b"))));
}

TEST(IndexNames, OptionWordsAndNumbersAsStolReadsThem)
{
    EXPECT_EQ(option_number("500"), 500);
    // As with std::stol, leading blanks are skipped and reading stops at the first character that
    // is not a digit, so "abc" after the number is ignored.
    EXPECT_EQ(option_number("  12abc"), 12);
    EXPECT_EQ(option_number("-3"), -3);
    // Kept to the low 32 bits.
    EXPECT_EQ(option_number("4294967297"), 1);
    EXPECT_THROW(option_number("abc"), std::invalid_argument);
    EXPECT_THROW(option_number("99999999999999999999"), std::out_of_range);

    // Returns the options as "key=value;" in the order the set yields them. The expected texts are
    // sorted by key, so cache_size comes first although it is the last parameter.
    const auto words = [](std::optional<std::string> order, std::optional<std::string> buffer,
                          std::optional<std::string> cache) {
        trel::option_set set;
        add_option_words(set, order, buffer, cache);
        std::string text;
        for (const auto& [key, opt] : set)
            text += key + "=" + opt.value()->str() + ";";
        return text;
    };
    EXPECT_EQ(words("within_commit", std::nullopt, std::nullopt), "update_order=2;");
    // The word after_commit becomes 1, as within_commit became 2 above, and "default" stands for
    // 1000 in both numeric options.
    EXPECT_EQ(words("after_commit", "default", "default"), "cache_size=1000;update_buffer_limit=1000;update_order=1;");
    // The order word is case-sensitive, and an unknown one adds no option and raises no error. The
    // numbers follow option_number, so "7x" gives 7 and a negative value is accepted.
    EXPECT_EQ(words("Within_commit", "7x", "-1"), "cache_size=-1;update_buffer_limit=7;");
    EXPECT_EQ(words(std::nullopt, std::nullopt, std::nullopt), "");
    // Unlike an unknown order word, a bad number is an error. The message names the switch it came
    // from and quotes the text as it was typed.
    for (const auto& [buffer, cache, message] :
         {std::tuple<std::optional<std::string>, std::optional<std::string>, std::string>{
              "x7", std::nullopt, "--update_buffer takes a number or default, not 'x7'"},
          {std::nullopt, "", "--cache_size takes a number or default, not ''"},
          {std::nullopt, "99999999999999999999", "--cache_size takes a number or default, not '99999999999999999999'"}}) {
        // The exceptions of stol derive from std::logic_error, so the handler below catches them
        // only if add_option_words has turned them into a runtime_error. Otherwise they escape and
        // fail the test.
        try {
            words(std::nullopt, buffer, cache);
            ADD_FAILURE() << message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(IndexListing, ClassLinesFieldLinesAndTheBlocksAskedFor)
{
    // The filter is used twice, as in a real listing: once to choose the fields the sample holds,
    // and once as the pattern that chooses the lines.
    const auto listing = [&](const char* filter, index_listing_settings settings) {
        std::ostringstream out;
        write_index_listing(out, *sample_list(filter), std::regex(filter), settings);
        return out.str();
    };
    // Without any setting there is one line for each class and field. Classes count objects and
    // fields count entries, and a class without matching fields, such as Bare, gets no "Field
    // indices:" heading.
    EXPECT_EQ(listing(".*", {}), "Point [hashmap]: 25 objects, 16 bytes (16B): good\n"
                                 "  Field indices:\n"
                                 "  Point::x (trel::sint32) [btree]: 25 entries, 12288 bytes (12kB): good\n"
                                 "  Point::label (trel::string) [btree]: 25 entries, size unknown: good\n"
                                 "app::Person [hashmap]: 6 objects, 16 bytes (16B): good\n"
                                 "  Field indices:\n"
                                 "  app::Person::name (trel::string) [btree]: 6 entries, 12288 bytes (12kB): good\n"
                                 "app::Employee [hashmap]: 2 objects, 16 bytes (16B): good\n"
                                 "Bare [hashmap]: 1 objects, 16 bytes (16B): good\n");
    index_listing_settings all{true, true, true, true, true, true};
    // With every block on, those with nothing to show are left out: Person has no "Base classes"
    // line, Employee no "Sub classes" line, and neither class has properties. The Cache and Block
    // count lines appear even when all figures are 0. Details of a field are indented two further
    // than those of its class.
    EXPECT_EQ(listing("app::.*", all), "app::Person [hashmap]: 6 objects, 16 bytes (16B): good\n"
                                       "  File path: /db/app::Person.tix\n"
                                       "  Cache: 0, used: 0 update buffer: 0, used: 0\n"
                                       "  Block count: 0, index entries per block: 0, block size (bytes): 0\n"
                                       "  Sub classes: app::Employee\n"
                                       "  Field indices:\n"
                                       "  app::Person::name (trel::string) [btree]: 6 entries, 12288 bytes (12kB): "
                                       "good\n"
                                       "    File path: /db/app::Person::name.fix\n"
                                       "    Cache: 1000, used: 0 update buffer: 0, used: 0\n"
                                       "    Block count: 2, index entries per block: 168, block size (bytes): 4096\n"
                                       "    Properties:\n"
                                       "      cache_size: 500\n"
                                       "app::Employee [hashmap]: 2 objects, 16 bytes (16B): good\n"
                                       "  File path: /db/app::Employee.tix\n"
                                       "  Cache: 0, used: 0 update buffer: 0, used: 0\n"
                                       "  Block count: 0, index entries per block: 0, block size (bytes): 0\n"
                                       "  Base classes: app::Person\n");
    // Only a field matches: no class line, no heading, details indented by two.
    index_listing_settings properties;
    properties.properties = true;
    EXPECT_EQ(listing("Point::x", properties), "Point::x (trel::sint32) [btree]: 25 entries, 12288 bytes (12kB): good\n"
                                               "  Properties:\n"
                                               "    cache_size: 500\n");
    EXPECT_EQ(listing("Bare", all), "Bare [hashmap]: 1 objects, 16 bytes (16B): good\n"
                                    "  File path: /db/Bare.tix\n"
                                    "  Cache: 0, used: 0 update buffer: 0, used: 0\n"
                                    "  Block count: 0, index entries per block: 0, block size (bytes): 0\n");
    EXPECT_EQ(listing("Person", {}), "");

    // Names from the server cannot drive the terminal.
    EXPECT_EQ(printable_name("a\x1b[2Jb\n\x7f"), "a?[2Jb??");
    trel::indices odd;
    auto* t = new trel::type_index;
    // Control characters are put in the class id and in the path, because the listing prints both
    // and has to replace them in both. No figures are set, hence the zeros in the expected line.
    t->describe(trel::cls_id("Odd\x1b[2J"), "/db/\r.tix", trel::index_type::hashmap, trel::index_status());
    odd.add(t);
    std::ostringstream shown;
    index_listing_settings paths;
    paths.file_path = true;
    write_index_listing(shown, odd, std::regex(".*"), paths);
    EXPECT_EQ(shown.str(), "Odd?[2J [hashmap]: 0 objects, 0 bytes (0B): good\n  File path: /db/?.tix\n");
}

// The base's services on a shell that is not connected.
class index_probe : public cmd_index_base {
public:
    // The class adds nothing of its own; it makes the abstract base constructible so that its
    // listing and confirm functions can be called directly, without registering a command.
    explicit index_probe(shell& env) : cmd_index_base(env, "index probe", "probe", {}, always) {}
    bool run(std::istream&, std::ostream&, std::istream&, std::ostream&, const argv&) override { return true; }
};

TEST(IndexBase, WithoutAConnectionNothingIsListedButABadPatternIsReported)
{
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    shell sh{in, out, err};
    const index_probe probe(sh);
    // A valid pattern with no connection gives an empty set and not an error, so a caller cannot
    // tell the two situations apart by the result.
    EXPECT_TRUE(probe.list_indices(".*", all_index_kinds).empty());
    try {
        // The pattern has to be checked even when there is no server to ask; returning early for
        // the missing connection would hide the mistake.
        probe.list_field_indices("(unclosed");
        ADD_FAILURE() << "no error";
    } catch (const trel::exception_invalid_regex& e) {
        EXPECT_EQ(e.regex(), "(unclosed");
        // The reason after the colon is taken from the exception, because its wording belongs to
        // the regex library. The next check only requires that there is one.
        EXPECT_EQ(std::string(e.what()), "Invalid regular expression '(unclosed': " + e.error());
        EXPECT_NE(e.error(), "");
    }
    EXPECT_THROW(probe.list_type_indices("[a-"), trel::exception_invalid_regex);
    // A named index is never lost silently: when no listing contains it, the joined name is
    // returned with a note, so the set is not empty.
    EXPECT_EQ(probe.list_named_index(trel::cls_id("Point"), trel::field_name("x"), field_index_kind),
              std::set<std::string>{"Point::x (not listed by the server)"});
}

TEST(IndexBase, OnlyTheExactAnswerYesConfirms)
{
    // The answer is compared as a whole line without trimming blanks or ignoring case. A missing
    // newline at the end of the input is accepted, and input that ends without an answer counts as
    // no.
    const struct {
        const char* input;
        bool confirmed;
    } cases[] = {{"yes\n", true},   {"yes", true},     {"y\n", false}, {"Yes\n", false},
                 {" yes\n", false}, {"yes \n", false}, {"\n", false},  {"", false}};
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        std::ostringstream err;
        // Each case gets a new shell with its own input, since an answer left unread or a stream
        // at its end would affect the next one.
        shell sh{in, out, err};
        const index_probe probe(sh);
        // Asked where questions go: not being at a terminal, the output.
        EXPECT_EQ(probe.confirm("delete", {"b::x", "a::y"}), c.confirmed) << '"' << c.input << '"';
        // The names were given as b::x, a::y and are printed sorted, because they are passed as a
        // set.
        EXPECT_EQ(out.str(), "delete the following indices:\n  a::y\n  b::x\n");
    }
    // An empty set still shows the header.
    std::istringstream in("no\n");
    std::ostringstream out;
    std::ostringstream err;
    shell sh{in, out, err};
    EXPECT_FALSE(index_probe(sh).confirm("modify", {}));
    EXPECT_EQ(out.str(), "modify the following indices:\n");
}

// "list indices" over a client whose server answers listings from the
// sample (or with no list at all), its listing read from standard output.
class ListIndices : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto db =
            std::make_unique<trel::odb>(clienttest::FakeClientIf::factory(), trel::ClientObjectModel::conflict_default);
        // The fake is looked up through db, so this must come before the move below. Moving the
        // unique_ptr does not move the odb object, so the pointer stays good while the shell's
        // state holds the database.
        fake = &clienttest::FakeClientIf::of(db->objectmodel());
        sh.state().db(std::move(db));
        // The command is found by its full name among those the shell made itself, and remains
        // owned by the shell.
        for (const auto& c : sh.commands())
            if (c->name() == "list indices")
                command = c.get();
        // A fatal failure in SetUp makes the framework skip the test body, so run() never uses a
        // null command.
        ASSERT_NE(command, nullptr);
    }
    // What the line's run writes to standard output, and the ERROR lines
    // it prints; it writes nothing to the shell's output.
    std::pair<std::string, std::string> run(const std::string& arguments)
    {
        std::ostringstream listed;
        std::ostringstream shell_out;
        std::istringstream none;
        std::ostringstream redirected;
        err.str("");
        // The command writes its listing to std::cout, so the buffer is exchanged for the duration
        // of the call. It must be put back before this function returns, or std::cout would keep a
        // pointer to a destroyed stream.
        std::streambuf* const kept = std::cout.rdbuf(listed.rdbuf());
        command->run(none, shell_out, none, redirected, argv(sh.locale(), arguments));
        std::cout.rdbuf(kept);
        // Checked on every run, so a listing that went to one of the streams passed in is noticed
        // in whichever test caused it.
        EXPECT_EQ(redirected.str(), "");
        EXPECT_EQ(shell_out.str(), "");
        return {listed.str(), err.str()};
    }

    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    shell sh{in, out, err};
    clienttest::FakeClientIf* fake = nullptr;
    cmd* command = nullptr;
};

TEST_F(ListIndices, SwitchesChooseTheBlocksAndTheFilterTheLines)
{
    std::vector<std::string> filters;
    // Stands in for the server: it notes the filter it was asked for and gives up ownership of a
    // new sample list made for that filter.
    fake->listing = [&](const std::string& filter) {
        filters.push_back(filter);
        return sample_list(filter).release();
    };
    const std::string point = "Point [hashmap]: 25 objects, 16 bytes (16B): good\n";
    const std::string x = "Point::x (trel::sint32) [btree]: 25 entries, 12288 bytes (12kB): good\n";
    // The pattern decides which lines appear and the switches which blocks follow them. "-bi" is
    // one switch and not "-b" with something added, and "--cache_info=no" still shows the Cache
    // line, because giving the switch is enough. "Point -b -s -p" prints the class line alone,
    // since Point has no links and no options and its fields do not match "Point".
    const struct {
        const char* line;
        std::string listed;
    } cases[] = {
        {"Point.*", point + "  Field indices:\n  " + x +
                        "  Point::label (trel::string) [btree]: 25 entries, size unknown: good\n"},
        {"Point::x -bi", x + "  Block count: 2, index entries per block: 168, block size (bytes): 4096\n"},
        {"Point::x --cache_info=no", x + "  Cache: 1000, used: 0 update buffer: 0, used: 0\n"},
        {"Point::x -f -p", x + "  File path: /db/Point::x.fix\n  Properties:\n    cache_size: 500\n"},
        // Accepted, and no part of the listing.
        {"Point::x -o -fi", x},
        {"app::Employee -b -s", "app::Employee [hashmap]: 2 objects, 16 bytes (16B): good\n"
                                "  Base classes: app::Person\n"},
        {"Point -b -s -p", point},
    };
    for (const auto& c : cases) {
        const auto [listed, errors] = run(c.line);
        EXPECT_EQ(listed, c.listed) << c.line;
        EXPECT_EQ(errors, "") << c.line;
    }
    // No filter: every index.
    EXPECT_EQ(run("-a").first.substr(0, point.size()), point);
    EXPECT_EQ(filters.back(), ".*");
}

TEST_F(ListIndices, NoListAndAnInvalidFilterAreErrorLines)
{
    // A reply without a list.
    const auto [nothing, missing] = run("");
    EXPECT_EQ(nothing, "");
    // This runs before the fake is given a listing function, so the client gets no list at all,
    // which is reported as an error.
    EXPECT_EQ(missing, "ERROR: the server sent no list of indices\n");

    // A list that exists but is empty is a normal answer: nothing is printed and there is no ERROR
    // line, unlike the missing list above.
    fake->listing = [](const std::string&) { return new trel::indices; };
    const auto [empty, quiet] = run("Point");
    EXPECT_EQ(empty, "");
    EXPECT_EQ(quiet, "");
    const auto [bad, error] = run("(unclosed");
    EXPECT_EQ(bad, "");
    // rfind with position 0 can match only at the start, so this tests the beginning of the line
    // and leaves the library's own wording open.
    EXPECT_EQ(error.rfind("ERROR: Invalid regular expression '(unclosed': ", 0), 0u)
        << error;
}

} // namespace index_names_test
