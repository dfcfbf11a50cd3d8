// Class bodies, containers and version handlers inside documents: golden
// element texts, where read items go, what is skipped, and documents written
// by an older version of a class.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "srl/srl_exceptions.h"
#include "srl/xml/srl_xml.h"
#include "srl/xml_exceptions.h"
#include "xml_test_classes.h"

namespace {

// Builds documents as strings and compares them with what trel::srl_xml writes, or feeds them to
// it and checks the object that comes out. document() and member() put together both the expected
// texts and the hand-made input, so the two have the same shape. write() gives the object a fixed
// id, which makes its text comparable as a whole; read() asks for class T and hands back an object
// the caller owns. The version test goes both ways, writing the current form and then reading
// older ones.
const std::string elem_head = "<objectlibrary serializer=\"trel::srl_xml\">";
const std::string elem_tail = "</objectlibrary>";

// A null version leaves the attribute out; the account test uses both that and "0" for documents
// with old members. The id is the one write() assigns, so its output can be compared with this
// text directly. The body goes in unescaped: the caller writes the entities.
std::string document(const char* type, const std::string& body, const char* version = nullptr)
{
    std::string v = version ? std::string(" version=\"") + version + "\"" : "";
    return elem_head + "<object type=\"" + type + "\"" + v + " id=\"0000000000000001\">" + body + "</object>" + elem_tail;
}

// Content may itself be elements, so it is not escaped here; a text with markup in it has to
// arrive with its entities, as "b&lt;" does in the map below.
std::string member(const char* type, const char* name, const std::string& content)
{
    return std::string("<member type=\"") + type + "\" name=\"" + name + "\">" + content + "</member>";
}

// The serializer hands the root back as a void pointer, and the cast is right because the same T
// supplies the class asked for. The unique_ptr owns the root alone: objects reached through raw
// pointers, such as the nodes of a bag, remain for the caller to delete.
template <class T>
std::unique_ptr<T> read(const std::string& text)
{
    std::istringstream is(text);
    void* out = nullptr;
    trel::srl_xml().internalize_graph(is, T::kmv_class, &out);
    return std::unique_ptr<T>(static_cast<T*>(out));
}

// The value gets id 1 before writing, so the text is the same in every run and matches the id that
// document() puts in. The ids are declared ahead of the serializer that is given them and so
// outlive it.
template <class T>
std::string write(const T& value)
{
    xt::fixed_ids ids;
    ids.assign(&value, 1);
    std::ostringstream os;
    trel::srl_xml(ids).externalize_graph(os, T::kmv_class, &value);
    return os.str();
}

TEST(xml_elements, container_elements)
{
    xt::bag b;
    // The vector keeps its order, 3 then 1, while the set given 5 and 1 below is written as 1 and
    // 5, because a std::set iterates in ascending order.
    b.numbers = {3, 1};
    b.words = {"x"};
    b.unique = {5, 1};
    b.counts = {{"a", 1}, {"b<", 2}};
    // Two of the four characters are set. The array is still written at its full length, so items
    // 2 and 3 are NUL characters, which the expected text has to append one by one because a
    // string literal would end at them.
    b.code[0] = 'o';
    b.code[1] = 'k';
    const std::string text = write(b);
    // The comparison covers the order of the members too. Empty containers are written with size 0
    // rather than left out, a map carries neither a size nor item indexes, and a container of
    // containers names its item type just "sequence". Angle brackets of template arguments are
    // escaped inside the attributes.
    const std::string expected =
        "<memberlist>" +
        member("sequence", "numbers",
               "<sequence type=\"std::vector&lt;trel::sint32 &gt;\" item.type=\"trel::sint32\" size=\"2\">"
               "<item index=\"0\">3</item><item index=\"1\">1</item></sequence>") +
        member("sequence", "words",
               "<sequence type=\"std::list&lt;trel::string &gt;\" item.type=\"trel::string\" size=\"1\">"
               "<item index=\"0\">x</item></sequence>") +
        member("sequence", "unique",
               "<sequence type=\"std::set&lt;trel::sint32 &gt;\" item.type=\"trel::sint32\" size=\"2\">"
               "<item index=\"0\">1</item><item index=\"1\">5</item></sequence>") +
        member("map", "counts",
               "<map type=\"std::map&lt;trel::string, trel::sint32 &gt;\" key.type=\"trel::string\" "
               "value.type=\"trel::sint32\"><item><key>a</key><value>1</value></item>"
               "<item><key>b&lt;</key><value>2</value></item></map>") +
        member("sequence", "code",
               std::string("<sequence type=\"A4_c\" item.type=\"trel::uint8\" size=\"4\"><item index=\"0\">o</item>"
                           "<item index=\"1\">k</item><item index=\"2\">") +
                   '\0' + "</item><item index=\"3\">" + '\0' + "</item></sequence>") +
        member("sequence", "nodes",
               "<sequence type=\"std::vector&lt;xt::node* &gt;\" item.type=\"xt::node*\" size=\"0\"></sequence>") +
        member("sequence", "grid",
               "<sequence type=\"std::vector&lt;std::vector&lt;trel::sint32 &gt; &gt;\" item.type=\"sequence\" "
               "size=\"0\"></sequence>") +
        member("sequence", "members",
               "<sequence type=\"std::set&lt;xt::node* &gt;\" item.type=\"xt::node*\" size=\"0\"></sequence>") +
        "</memberlist>";
    EXPECT_EQ(text, document("xt::bag", expected));

    // A class with neither bases nor members: attributes, no content.
    xt::nothing n;
    EXPECT_EQ(write(n), document("xt::nothing", ""));
}

TEST(xml_elements, containers_with_pointers_round_trip)
{
    xt::node n1("one"), n2("two");
    xt::bag b;
    b.numbers = {3, 1, 2};
    b.words = {"x", "y"};
    b.unique = {5, 1};
    b.counts = {{"a", 1}, {"b", 2}};
    b.code[0] = 'a';
    b.code[1] = 'b';
    b.code[2] = 'c';
    // One node twice, a null and a second node that the set below also holds: shared and null
    // pointers in one document.
    b.nodes = {&n1, nullptr, &n1, &n2};
    b.grid = {{1, 2}, {}, {3}};
    b.members = {&n2};
    std::ostringstream os;
    trel::srl_xml().externalize_graph(os, xt::bag::kmv_class, &b);

    // Counted after n1 and n2 exist, so that the difference is what the read makes. There are four
    // non-null references to nodes in the bag, but two objects: n1 is named twice in nodes, n2
    // once there and once in members.
    const int before = xt::node::live;
    auto back = read<xt::bag>(os.str());
    EXPECT_EQ(xt::node::live, before + 2);
    EXPECT_EQ(back->numbers, b.numbers);
    EXPECT_EQ(back->words, b.words);
    EXPECT_EQ(back->unique, b.unique);
    EXPECT_EQ(back->counts, b.counts);
    // The comparison needs the fourth character to have come back as the terminating NUL.
    EXPECT_STREQ(back->code, "abc");
    EXPECT_EQ(back->grid, b.grid);
    ASSERT_EQ(back->nodes.size(), 4u);
    ASSERT_NE(back->nodes[0], nullptr);
    EXPECT_EQ(back->nodes[0]->name, "one");
    EXPECT_EQ(back->nodes[1], nullptr);
    EXPECT_EQ(back->nodes[2], back->nodes[0]);
    ASSERT_NE(back->nodes[3], nullptr);
    EXPECT_EQ(back->nodes[3]->name, "two");
    ASSERT_EQ(back->members.size(), 1u);
    EXPECT_EQ(*back->members.begin(), back->nodes[3]);
    // The bag does not free its nodes. Items 0 and 2 are one object and the set holds item 3, so
    // two deletes cover everything; deleting item 2 as well would free a node twice.
    delete back->nodes[0];
    delete back->nodes[3];
}

TEST(xml_elements, where_read_items_go)
{
    struct row {
        const char* name;
        std::string body;
        // Items are stored by position over what the constructor put there. Index 5 stretches {1,
        // 2, 3} to six items, index 2 overwrites the 3 with 20, and the item without index follows
        // at 3 with 30; position 4 was never given and stays 0, hence {1, 2, 20, 30, 0, 50}.
        std::vector<int> v;
        // Appended behind the constructor's 9, so 1 and 2 give {9, 1, 2}.
        std::list<int> l;
        std::set<int> s;
        // Entries are inserted, not assigned: key 1 read with 99 keeps its 10, and of two entries
        // for key 2 the first, 20, stays. A missing key or value counts as 0, which gives {0, 5}
        // and {7, 0}.
        std::map<int, int> m;
    };
    // Size and container type are left out on purpose of neither being needed to read the items.
    const auto seq = [](const char* name, const std::string& items) {
        return member("sequence", name, "<sequence item.type=\"trel::sint32\">" + items + "</sequence>");
    };
    const auto map = [](const std::string& items) {
        return member("map", "m", "<map key.type=\"trel::sint32\" value.type=\"trel::sint32\">" + items + "</map>");
    };
    // Rows state all four containers, also those the body does not mention, so a read that
    // disturbed a neighbour would show. A vector given twice goes on from its first reading: index
    // 4 makes {1, 2, 3, 0, 5}, then index 6 adds a 0 and the 7. In the last row the end tag of the
    // member list closes the open sequence and member.
    const row rows[] = {
        {"nothing read: the constructor's items", "", {1, 2, 3}, {9}, {9}, {{1, 10}}},
        {"an empty vector keeps its items", "<memberlist>" + seq("v", "") + "</memberlist>", {1, 2, 3}, {9}, {9},
         {{1, 10}}},
        {"items by index; one without index after the previous",
         "<memberlist>" + seq("v", "<item index=\"5\">50</item><item index=\"2\">20</item><item>30</item>") +
             "</memberlist>",
         {1, 2, 20, 30, 0, 50}, {9}, {9}, {{1, 10}}},
        {"items without index from the start", "<memberlist>" + seq("v", "<item>7</item><item>8</item>") + "</memberlist>",
         {7, 8, 3}, {9}, {9}, {{1, 10}}},
        {"a vector given twice", "<memberlist>" + seq("v", "<item index=\"4\">5</item>") +
             seq("v", "<item index=\"6\">7</item>") + "</memberlist>",
         {1, 2, 3, 0, 5, 0, 7}, {9}, {9}, {{1, 10}}},
        {"lists and sets add to their items",
         "<memberlist>" + seq("l", "<item>1</item><item>2</item>") + seq("s", "<item>9</item><item>3</item>") +
             "</memberlist>",
         {1, 2, 3}, {9, 1, 2}, {3, 9}, {{1, 10}}},
        {"a key present keeps its value; the first of equal keys stays",
         "<memberlist>" +
             map("<item><key>1</key><value>99</value></item><item><key>2</key><value>20</value></item>"
                 "<item><key>2</key><value>21</value></item>") +
             "</memberlist>",
         {1, 2, 3}, {9}, {9}, {{1, 10}, {2, 20}}},
        {"an entry without key or value", "<memberlist>" + map("<item><value>5</value></item><item><key>7</key></item>") + "</memberlist>",
         {1, 2, 3}, {9}, {9}, {{0, 5}, {1, 10}, {7, 0}}},
        {"members in any order, end tags optional",
         "<memberlist>" + map("<item><key>4</key><value>40</value></item>") +
             "<member type=\"sequence\" name=\"v\"><sequence item.type=\"trel::sint32\"><item index=\"0\">5</item>" + "</memberlist>",
         {5, 2, 3}, {9}, {9}, {{1, 10}, {4, 40}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto p = read<xt::prefilled>(document("xt::prefilled", r.body));
        EXPECT_EQ(p->v, r.v);
        EXPECT_EQ(p->l, r.l);
        EXPECT_EQ(p->s, r.s);
        EXPECT_EQ(p->m, r.m);
    }
}

TEST(xml_elements, unknown_bases_and_members_are_skipped)
{
    // The skipped value has a member list and a member of its own, so skipping has to match nested
    // end tags instead of stopping at the first one.
    const std::string nested = "<sequence><item index=\"0\"><memberlist><member name=\"deep\">1</member>"
                               "</memberlist></item></sequence>";
    // The unknown base holds a label too: if its content were read instead of skipped, "wrong"
    // could reach the object. The radius comes after the unknown member, so its value shows that
    // reading went on at the right place behind the skipped elements.
    const std::string body =
        "<baselist><base type=\"xt::gone\"><memberlist>" + member("trel::string", "label", "wrong") +
        "</memberlist></base><base type=\"xt::shape\"><memberlist>" + member("trel::string", "label", "right") +
        "</memberlist></base></baselist><memberlist>" + member("xt::whatever", "old", nested) +
        member("trel::double", "radius", "1.25") + member("trel::bool", "later", "") + "</memberlist>";
    std::istringstream is(document("xt::circle", body));
    void* out = nullptr;
    // The document holds a circle but the root asked for is a shape, so the result has to be cast
    // to shape first. The dynamic_cast then shows that the stored class was built and not just its
    // base.
    trel::srl_xml().internalize_graph(is, xt::shape::kmv_class, &out);
    std::unique_ptr<xt::shape> s(static_cast<xt::shape*>(out));
    auto* c = dynamic_cast<xt::circle*>(s.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->label, "right");
    EXPECT_EQ(c->radius, 1.25);
}

TEST(xml_elements, a_member_stored_as_another_class_needs_a_converter)
{
    // "xt::other" is registered but no handler reads it into a string.
    const std::string body = "<memberlist>" + member("xt::other", "name", "<memberlist></memberlist>") + "</memberlist>";
    // Caught by hand rather than with EXPECT_THROW because the message is checked: it names the
    // stored type and the wanted one.
    try {
        read<xt::node>(document("xt::node", body));
        ADD_FAILURE() << "no internalizer expected";
    } catch (const trel::exception_no_internalizer& e) {
        EXPECT_STREQ(e.what(), "no internalizer for xt::other to trel::string");
    }
}

TEST(xml_elements, documents_of_an_older_version_are_read_into_the_current_class)
{
    xt::account a;
    a.user = "ann";
    a.balance = -3;
    a.status = "active";
    const std::string current = write(a);
    EXPECT_EQ(current, document("xt::account",
                                "<memberlist>" + member("trel::string", "user", "ann") +
                                    member("trel::sint64", "balance", "-3") +
                                    member("trel::string", "status", "active") + "</memberlist>",
                                "1"));

    struct row {
        const char* name;
        const char* version;
        std::string members;
        const char* user;
        long balance;
        const char* status;
    };
    // A document without version and one with "0" are both read by the rules of the old class:
    // user_name goes to user, the text "1500" becomes the number 1500, and the flag active turns
    // into a status, 1 into "active" and 0 into "closed". Without a usable flag the status stays
    // "unknown", as when active is stored as sint32; the user_name behind it is still read.
    const row rows[] = {
        {"current version", "1", "", "ann", -3, "active"},
        {"renamed, retyped and removed members", nullptr,
         member("trel::string", "user_name", "bob") + member("trel::string", "balance", "1500") +
             member("trel::bool", "active", "1"),
         "bob", 1500, "active"},
        {"removed flag cleared", "0", member("trel::bool", "active", "0"), "", 0, "closed"},
        {"a retyped member stored as the current type needs no converter", nullptr,
         member("trel::sint32", "balance", "12"), "", 12, "unknown"},
        {"a removed member stored as another type is skipped", nullptr,
         member("trel::sint32", "active", "1") + member("trel::string", "user_name", "cy"), "cy", 0, "unknown"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // No members stands for the text that write() made above, so the first row is a plain
        // round trip.
        const std::string text = r.members.empty() ? current
                                                   : document("xt::account", "<memberlist>" + r.members + "</memberlist>",
                                                              r.version);
        auto back = read<xt::account>(text);
        EXPECT_EQ(back->user, r.user);
        EXPECT_EQ(back->balance, r.balance);
        EXPECT_EQ(back->status, r.status);
    }

    // The current version has no converter: text is no number.
    const std::string wrong =
        document("xt::account", "<memberlist>" + member("trel::string", "balance", "12") + "</memberlist>", "1");
    // The same kind of member that the version-less row converts to 1500 is refused here, since
    // the version attribute selects the conversions.
    EXPECT_THROW(read<xt::account>(wrong), trel::exception_no_internalizer);
    // Neither is a current name taken under the old one.
    auto renamed = read<xt::account>(
        document("xt::account", "<memberlist>" + member("trel::string", "user_name", "dan") + "</memberlist>", "1"));
    // To version 1 user_name is just an unknown member: it is skipped without an exception and
    // user stays empty.
    EXPECT_EQ(renamed->user, "");
}

} // namespace
