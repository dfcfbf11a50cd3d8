// Fixed-size arrays in every place a program can declare one, read and
// written through a description alone: arrays of classes (whose items hold
// arrays and containers of their own), arrays of arrays, arrays of strings
// and pointers, classes holding arrays inside containers. A body a compiled
// class wrote reads into a run-time object with every value in its place
// and is written back byte for byte.

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rfx/descriptors/class_member.h"
#include "rfx/descriptors/cls_lin_factory.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_containers.h"
#include "rfx/types/type_desc_set.h"
#include "srl/json/format_json.h"
#include "srl/parser_json.h"
#include "srl_test_support.h"
#include "test_classes.h"

namespace srltest {

// Builds a serializer from a class description at run time and checks it against stored bytes and
// JSON text. The first test lets the compiled serializer of arr_shape write a body, reads that
// body through a serializer made from descriptions, prints the result as JSON and writes it back.
// The second starts from hand-made descriptions, fills an object from JSON and sends it through
// bytes into another object. Both go from description set to layout, from layout to linearized
// fields, from those to a serializer, and then connect the serializer to the layout before it
// reads or writes. The structs supply the member shapes and register their members by name.
struct arr_pt {
    std::int32_t x = 0;
    std::int32_t y = 0;
    static void kmv_class_init(trel::cls<arr_pt>& c)
    {
        c.member(&arr_pt::x, "x");
        c.member(&arr_pt::y, "y");
    }
    static inline trel::cls<arr_pt> kmv_class{"srltest::arr_pt"};
};

// An item that holds a fixed-size array, a container and a string itself.
struct arr_tag {
    std::int16_t n = 0;
    // Two separate character values with no terminator, not a string: the expected JSON shows them
    // as numbers, so 'a', 'b' comes out as [97, 98].
    char code[2] = {};
    std::vector<std::int32_t> more;
    arr_pt at;
    std::string label;
    // The names given here are the keys in the expected JSON, and the order of the calls is the
    // order of the members there. A member renamed or moved here needs the same change in the
    // literals of the test.
    static void kmv_class_init(trel::cls<arr_tag>& c)
    {
        c.member(&arr_tag::n, "n");
        c.member(&arr_tag::code, "code");
        c.member(&arr_tag::more, "more");
        c.member(&arr_tag::at, "at");
        c.member(&arr_tag::label, "label");
    }
    static inline trel::cls<arr_tag> kmv_class{"srltest::arr_tag"};
};

// A base class that holds an array itself, so that an inherited array is covered too. In the JSON
// its member appears under the qualified name srltest::arr_base::weights, while the members of
// arr_shape itself have short names.
struct arr_base {
    double weights[2] = {};
    static void kmv_class_init(trel::cls<arr_base>& c) { c.member(&arr_base::weights, "weights"); }
    static inline trel::cls<arr_base> kmv_class{"srltest::arr_base"};
};

struct arr_shape : arr_base {
    arr_pt corners[2];
    // A single byte between arrays of wider items, so the places of the members after it in memory
    // depend on alignment and not just on the sum of the sizes before them.
    std::uint8_t kind = 0;
    // An array of arrays: two rows of three. The JSON nests it the same way, with the outer index
    // first, as [[10, 11, 12], [20, 21, 22]].
    std::int32_t grid[2][3] = {};
    arr_tag tags[2];
    std::string names[2];
    // Pointers in an array. The run-time object holds object ids in their place, and the JSON
    // prints these as 16 digits.
    target* links[2] = {};
    // The same item class inside a sequence and, in the next member, as the value of a map, so
    // arrays are also met in items whose number is known only from the body.
    std::vector<arr_tag> list;
    std::map<std::int32_t, arr_tag> by_id;
    arr_pt single;
    static void kmv_class_init(trel::cls<arr_shape>& c)
    {
        // Registers the base ahead of the class's own members; weights is the first member in the
        // expected JSON.
        c.base<arr_base>();
        c.member(&arr_shape::corners, "corners");
        c.member(&arr_shape::kind, "kind");
        c.member(&arr_shape::grid, "grid");
        c.member(&arr_shape::tags, "tags");
        c.member(&arr_shape::names, "names");
        c.member(&arr_shape::links, "links");
        c.member(&arr_shape::list, "list");
        c.member(&arr_shape::by_id, "by_id");
        c.member(&arr_shape::single, "single");
    }
    static inline trel::cls<arr_shape> kmv_class{"srltest::arr_shape"};
};

namespace {

// Fills an arr_tag member by member. The vector and the string are taken by value and moved in, so
// callers can pass braces and literals.
arr_tag tag(std::int16_t n, char a, char b, std::vector<std::int32_t> more, arr_pt at, std::string label)
{
    arr_tag t;
    t.n = n;
    t.code[0] = a;
    t.code[1] = b;
    t.more = std::move(more);
    t.at = at;
    t.label = std::move(label);
    return t;
}

TEST(described_arrays, every_value_in_its_place_and_written_back_byte_for_byte)
{
    // The targets are declared before the object that points at them and outlive it. Their
    // addresses are turned into ids through the model when the body is written.
    target t1, t2;
    arr_shape s;
    s.weights[0] = 0.5;
    s.weights[1] = -1.25;
    s.corners[0] = {1, 2};
    s.corners[1] = {3, 4};
    s.kind = 7;
    // Gives each cell a value that tells its row and column: row 1, column 2 holds 10 * 2 + 2 =
    // 22. Swapped indices or a wrong row length would show up in the JSON.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            s.grid[i][j] = 10 * (i + 1) + j;
    s.tags[0] = tag(5, 'a', 'b', {6, 7}, {8, 9}, "first");
    // Negative numbers and an empty vector: the first check the sign of the narrow and wide
    // integers, the second a count of zero followed directly by the next member.
    s.tags[1] = tag(-5, 'c', 'd', {}, {-8, -9}, "second");
    s.names[0] = "n0";
    s.names[1] = "n1";
    s.links[0] = &t1;
    s.links[1] = &t2;
    s.list = {tag(11, 'e', 'f', {12}, {13, 14}, "in list")};
    s.by_id = {{21, tag(22, 'g', 'h', {23, 24}, {25, 26}, "in map")}};
    s.single = {31, 32};
    // Hands out the ids for the two links. The JSON below expects 1 for t1 and 2 for t2, so an
    // additional pointer stored ahead of them could shift these numbers.
    id_model model;
    const std::string body = body_of(srl_of<arr_shape>(), &s, &model);

    // As a program that has only the description sees the class.
    trel::type_desc_set set;
    trel::type_desc_class::create_type_desc_set_for_class(arr_shape::kmv_class, set);
    // The description found belongs to the set, so the set has to stay alive as long as desc and
    // whatever was built with it are in use.
    const trel::type_desc_class* desc = set.find_class(arr_shape::kmv_class.clsid());
    ASSERT_NE(desc, nullptr);
    // The caller owns the layout that create_ext_node returns. It is declared before the
    // serializer and the instance that work with it, and so is destroyed after both.
    const std::unique_ptr<trel::ext_node_object> layout(desc->create_ext_node(set));
    // The null first argument stands where a compiled class would be given; id and version come
    // from the description alone.
    trel::cls_lin lin(nullptr, desc, desc->id(), desc->version());
    // Fills the field list from the layout. It has to run before create, which builds the
    // serializer from what lin holds.
    trel::cls_lin_factory::linearize_ext(lin.fields(), *layout);
    const auto described = trel::srl_bin_factory::create(lin);
    // Connects the nodes of the serializer to the parts of the layout, which tells them where in
    // the run-time object the values go. It is needed before read_ext_node and write_ext_node
    // below.
    described->reconnect_nodes(layout.get());
    // Equal ids mean that the serializer built from the description counts as the same one the
    // compiled class has, which is why it may read that class's body.
    EXPECT_EQ(described->id(), srl_of<arr_shape>().id());

    trel::internalized_instance instance(layout.get(), trel::obj_id(9), trel::obj_version(0));
    {
        trel::srl_bin_priv priv;
        std::istringstream is(body);
        // Sets how many bytes the read may take. The call without arguments gives what is left, so
        // the 0 expected after the read shows that the whole body was used up and no member was
        // skipped or cut short.
        priv.read_limit(std::int64_t(body.size()));
        described->read_ext_node(priv, is, instance);
        EXPECT_EQ(priv.read_limit(), 0);
    }
    std::ostringstream json;
    trel::format_json out(json);
    instance.output(out);
    const std::string tag0 =
        R"({"n" : 5, "code" : [97, 98], "more" : [6, 7], "at" : {"x" : 8, "y" : 9}, "label" : "first"})";
    const std::string tag1 =
        R"({"n" : -5, "code" : [99, 100], "more" : [], "at" : {"x" : -8, "y" : -9}, "label" : "second"})";
    // One text covers the members in order. A value read into the wrong place changes it even
    // where the byte comparison below would not notice, since a write could repeat the same
    // mistake as the read.
    EXPECT_EQ(json.str(),
              R"({"trel::objectid" : "0000000000000009", "trel::class" : "srltest::arr_shape", )"
              R"("srltest::arr_base::weights" : [0.5, -1.25], "corners" : [{"x" : 1, "y" : 2}, {"x" : 3, "y" : 4}], )"
              R"("kind" : 7, "grid" : [[10, 11, 12], [20, 21, 22]], "tags" : [)" +
                  tag0 + ", " + tag1 +
                  R"(], "names" : ["n0", "n1"], "links" : ["0000000000000001", "0000000000000002"], )"
                  R"("list" : [{"n" : 11, "code" : [101, 102], "more" : [12], "at" : {"x" : 13, "y" : 14}, )"
                  R"("label" : "in list"}], "by_id" : [{"trel::key" : 21, "trel::value" : {"n" : 22, )"
                  R"("code" : [103, 104], "more" : [23, 24], "at" : {"x" : 25, "y" : 26}, "label" : "in map"}}], )"
                  R"("single" : {"x" : 31, "y" : 32}})");

    // A fresh state for the write, as the one used for reading went out of scope with its block.
    trel::srl_bin_priv priv;
    std::ostringstream written;
    described->write_ext_node(priv, written, instance);
    EXPECT_EQ(written.str(), body);
}

// Shapes only a description can give (a program declares no sequence of
// C arrays nor map keyed by one): a sequence of arrays, a map with array
// keys and values of classes holding arrays, an array of sequences. A
// run-time object written through its serializer and read into another
// comes back with every value.
TEST(described_arrays, shapes_of_descriptions_alone_write_and_read_back)
{
    trel::type_desc_set set;
    const auto array = [&](const char* id, const char* item, std::uint64_t n) {
        // The set takes ownership of each description. The array's id, its item's id and its
        // length are given separately, so the text of the id has to be kept in step with the other
        // two by hand.
        set.add(std::make_unique<trel::type_desc_array>(trel::cls_id(id), trel::cls_id(item), n));
    };
    array("trel::array<trel::sint16, 3>", "trel::sint16", 3);
    // Names a sequence type that is added only by the next statement. Items are referred to by id,
    // and the ids are needed as real descriptions once the layout is created from the full set.
    array("trel::array<trel::sequence<trel::string>, 2>", "trel::sequence<trel::string>", 2);
    set.add(std::make_unique<trel::type_desc_sequence>(trel::cls_id("trel::sequence<trel::string>"),
                                                       trel::cls_id("trel::string")));
    set.add(std::make_unique<trel::type_desc_sequence>(trel::cls_id("trel::sequence<trel::array<trel::sint16, 3>>"),
                                                       trel::cls_id("trel::array<trel::sint16, 3>")));
    set.add(std::make_unique<trel::type_desc_map>(trel::cls_id("trel::map<trel::array<trel::sint16, 3>, d::cell>"),
                                                  trel::cls_id("trel::array<trel::sint16, 3>"),
                                                  trel::cls_id("d::cell")));
    // The value class of the map. It has one member v, an array of the same type as the map's
    // keys, so one array type is used both as key and inside a value.
    auto cell = std::make_unique<trel::type_desc_class>(trel::cls_id("d::cell"), trel::cls_version(0));
    cell->add_member(
        std::make_unique<trel::class_member>(trel::cls_id("trel::array<trel::sint16, 3>"), trel::mbr_id("v")));
    set.add(std::move(cell));
    auto c = std::make_unique<trel::type_desc_class>(trel::cls_id("d::grid"), trel::cls_version(0));
    c->add_member(std::make_unique<trel::class_member>(trel::cls_id("trel::sequence<trel::array<trel::sint16, 3>>"),
                                                       trel::mbr_id("rows")));
    c->add_member(std::make_unique<trel::class_member>(trel::cls_id("trel::map<trel::array<trel::sint16, 3>, d::cell>"),
                                                       trel::mbr_id("keyed")));
    c->add_member(std::make_unique<trel::class_member>(trel::cls_id("trel::array<trel::sequence<trel::string>, 2>"),
                                                       trel::mbr_id("lists")));
    set.add(std::move(c));
    const trel::type_desc_class* desc = set.find_class(trel::cls_id("d::grid"));
    const std::unique_ptr<trel::ext_node_object> layout(desc->create_ext_node(set));
    trel::cls_lin lin(nullptr, desc, desc->id(), desc->version());
    trel::cls_lin_factory::linearize_ext(lin.fields(), *layout);
    const auto s = trel::srl_bin_factory::create(lin);
    s->reconnect_nodes(layout.get());

    const std::string text =
        R"({"trel::objectid" : "0000000000000007", "trel::class" : "d::grid", "rows" : [[1, 2, 3], [-4, -5, -6]], )"
        R"("keyed" : [{"trel::key" : [7, 8, 9], "trel::value" : {"v" : [10, 11, 12]}}], )"
        R"("lists" : [["a", "b"], ["c"]]})";
    trel::internalized_instance written(layout.get(), trel::obj_id(7), trel::obj_version(0));
    {
        // Filled through the JSON reader, which knows the layout alone.
        struct one_layout : trel::parser_json::layouts {
            // Answers with the same layout whatever class is asked for. That is enough here
            // because the text holds a single object, of class d::grid.
            const trel::ext_node_object* l;
            const trel::ext_node_object* get_ext_node(const trel::cls_id&) override { return l; }
        } source;
        source.l = layout.get();
        trel::parser_json parser(source);
        std::istringstream in(text);
        trel::internalized_instance parsed;
        ASSERT_TRUE(parser.parse(in, parsed));
        // Takes over the parsed object. The blank one made above goes into parsed and is destroyed
        // at the end of this block, while the layout lives on outside it.
        written.swap(parsed);
    }
    trel::srl_bin_priv priv;
    std::ostringstream body;
    s->write_ext_node(priv, body, written);
    // Two rows of three, one entry of three and three, two lists.
    EXPECT_EQ(body.str().size(), std::size_t(8 + 12 + 8 + 6 + 6 + 8 + 2 * 9 + 8 + 9));

    trel::internalized_instance read(layout.get(), trel::obj_id(7), trel::obj_version(0));
    trel::srl_bin_priv reading;
    std::istringstream in(body.str());
    reading.read_limit(std::int64_t(body.str().size()));
    s->read_ext_node(reading, in, read);
    std::ostringstream json;
    trel::format_json out(json);
    read.output(out);
    // The text parsed at the start is also the expected output, so it has to be spelled exactly as
    // format_json prints it, spaces included.
    EXPECT_EQ(json.str(), text);
}

} // namespace
} // namespace srltest
