// Documents from outside: cut short anywhere, with positions, nesting and
// classes the reader refuses. Every refused document ends in an exception
// and leaves no object behind.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "srl/srl_exceptions.h"
#include "srl/xml/srl_xml.h"
#include "srl/xml_exceptions.h"
#include "xml_test_classes.h"

namespace {

using xt::node;

// Feeds hand-made documents to trel::srl_xml and checks either the objects built or the kind of
// exception raised. The small functions below make the text, from a single member up to a whole
// node, and read_and_free() reads it with a recording model that remembers what was built, so that
// a successful read can be freed completely. When a read throws, that freeing is not reached and
// the serializer has to drop its own objects; the count in node::live, taken before the read,
// shows whether it did.
const std::string input_head = "<objectlibrary serializer=\"trel::srl_xml\">";
const std::string input_tail = "</objectlibrary>";
// The id a pointer holds when it points to nothing. It needs no object in the document, unlike any
// other id, which raises an unresolved reference if no object carries it.
const char* const input_none = "0000000000000000";

// The body is pasted in as it is, which lets the tests pass broken or unclosed content.
std::string object(const char* type, const char* id, const std::string& body)
{
    return std::string("<object type=\"") + type + "\" id=\"" + id + "\">" + body + "</object>";
}

std::string input_member(const char* type, const char* name, const std::string& content)
{
    return std::string("<member type=\"") + type + "\" name=\"" + name + "\">" + content + "</member>";
}

// The pointers are given as ids, not as nested objects: a node named here has to follow as an
// object of its own in the same document. Leaving out the right one makes it null.
std::string node_object(const char* id, const char* name, const char* left, const char* right = input_none)
{
    return object("xt::node", id,
                  "<memberlist>" + input_member("trel::string", "name", name) + input_member("xt::node*", "left", left) +
                      input_member("xt::node*", "right", right) + "</memberlist>");
}

// A complete member list with one sequence in it. The defaults fill the vector of numbers in a
// bag; with "code" and trel::uint8 the same items go to its fixed-size array instead.
std::string numbers(const std::string& items, const char* name = "numbers", const char* item_type = "trel::sint32")
{
    return "<memberlist>" +
           input_member("sequence", name, std::string("<sequence item.type=\"") + item_type + "\">" + items + "</sequence>") +
           "</memberlist>";
}

// Reads a document with root class T; on success hands the root to `check`
// and deletes everything the read made. Answers whether it succeeded.
template <class T>
bool read_and_free(const std::string& text, const std::function<void(T&)>& check = {})
{
    // Declared before the serializer that is given it, and still needed after the read for the
    // list of objects.
    xt::recording_model model;
    std::istringstream is(text);
    void* out = nullptr;
    trel::srl_xml(model).internalize_graph(is, T::kmv_class, &out);
    // Runs while the objects are still alive. An ASSERT that fails inside a check leaves just that
    // lambda, so the freeing below takes place all the same.
    if (check)
        check(*static_cast<T*>(out));
    // Every object the read made was told to the model.
    std::set<void*> made;
    // Collected in a set so that an object told more than once is deleted once.
    for (const auto& [object, id] : model.told)
        made.insert(const_cast<void*>(object));
    // The root is deleted in the loop below and nowhere else, so it has to be among the recorded
    // objects.
    EXPECT_TRUE(made.contains(out));
    // A void pointer has no type to delete by: the root is a T, and anything else is taken for a
    // node. A document whose further objects are of another class must not be read through this
    // function.
    for (void* o : made) {
        if (o == out)
            delete static_cast<T*>(o);
        else
            delete static_cast<node*>(o);
    }
    // A refused document leaves through the exception from internalize_graph, so callers get
    // either true or an exception.
    return true;
}

TEST(xml_input, a_document_cut_anywhere_raises_or_is_whole)
{
    const std::string last = node_object("0000000000000003", "C", input_none);
    const std::string text =
        input_head +
        object("xt::bag", "0000000000000001",
               "<memberlist>" +
                   input_member("sequence", "nodes",
                          "<sequence item.type=\"xt::node*\"><item>0000000000000002</item><item>0000000000000003</item>"
                          "</sequence>") +
                   input_member("map", "counts",
                          "<map key.type=\"trel::string\" value.type=\"trel::sint32\"><item><key>a&amp;b</key>"
                          "<value>1</value></item></map>") +
                   input_member("xt::unknown", "skipped", "<a><b>x</b></a>") + "</memberlist>") +
        node_object("0000000000000002", "B", "0000000000000003") + "\n" + last + "\n" + input_tail;
    // The whole text has to be readable first, or the refusals in the loop could have some other
    // cause than the cut.
    ASSERT_TRUE(read_and_free<xt::bag>(text));

    const int before = node::live;
    // Cutting here keeps the last object and its line feed, cutting one earlier drops the line
    // feed alone; both leave every object complete. Any shorter text breaks into the last object's
    // end tag or what comes before, and a longer one ends inside the document's end tag, which is
    // refused as well.
    const std::size_t whole = text.size() - input_tail.size(); // after the last object's line feed
    // Starts with the empty text and stops one short of the full one, which was read above. On the
    // way the cuts fall into ids, an entity, a map entry and a skipped member.
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Stays false when the read throws. An exception of neither type caught below escapes and
        // fails the test.
        bool read = false;
        try {
            read = read_and_free<xt::bag>(text.substr(0, cut));
        } catch (const trel::exception&) {
        } catch (const trel::exception_kmv_xmlnode_base&) {
        }
        // Only the end tag of the document may be missing.
        EXPECT_EQ(read, cut == whole || cut == whole - 1);
        // Holds on both paths: after a success read_and_free() has deleted the nodes, after a
        // refusal the serializer has to have done so.
        EXPECT_EQ(node::live, before);
    }
}

TEST(xml_input, refused_documents)
{
    const auto bag = [](const std::string& body) { return input_head + object("xt::bag", "0000000000000001", body) + input_tail; };
    // Opens the given number of nested items and closes none of them; the end tag of the object
    // ends them all. With 300 this passes the limit of 256 named in the message, while the 100
    // levels of a later test stay below it.
    const auto tree = [](int depth) {
        std::string body;
        for (int i = 0; i < depth; ++i)
            body += "<memberlist><member type=\"sequence\" name=\"kids\"><sequence item.type=\"xt::tree\"><item>";
        return input_head + object("xt::tree", "0000000000000001", body) + input_tail;
    };
    // Selects the class the document is read as, since the template argument cannot be kept in a
    // table.
    enum root { as_node, as_bag, as_tree };
    // One value for each handler in the loop below; a new kind needs a handler there too.
    enum failure { read_failed, unexpected_type, not_found, unknown_type, syntax, unresolved };
    // Some refusals protect memory and ownership. When a vector is given twice, its first pointer
    // still waits for object 2; growing to index 3 could move the items and leave that pending
    // write aimed at the old place. When index 0 is given twice, the second pointer would replace
    // the first and nobody would hold object 2. In the fixed-size array the last index is 3, so 4
    // is already too far, and so is a fifth item without index.
    const struct {
        const char* name;
        root r;
        std::string text;
        failure kind;
        const char* message; // part of what(); null: not checked
    } rows[] = {
        {"negative index", as_bag, bag(numbers("<item index=\"-1\">5</item>")), read_failed, "negative array index -1"},
        {"index far beyond the items", as_bag, bag(numbers("<item index=\"2000000\">5</item>")), read_failed,
         "array index 2000000 beyond the 1 items given"},
        {"index beyond 32 bits", as_bag, bag(numbers("<item index=\"99999999999\">5</item>")), read_failed, nullptr},
        {"index beyond a fixed-size array", as_bag, bag(numbers("<item index=\"4\">x</item>", "code", "trel::uint8")), read_failed,
         "array index 4 beyond the 4 items of A4_c"},
        {"more items than a fixed-size array holds", as_bag,
         bag(numbers("<item>a</item><item>b</item><item>c</item><item>d</item><item>e</item>", "code", "trel::uint8")),
         read_failed, nullptr},
        {"values nested too deep", as_tree, tree(300), read_failed, "nested deeper than 256"},
        {"a vector given twice grows under pointers waiting to be set", as_bag,
         bag("<memberlist>" +
             input_member("sequence", "nodes", "<sequence item.type=\"xt::node*\"><item>0000000000000002</item></sequence>") +
             input_member("sequence", "nodes",
                    "<sequence item.type=\"xt::node*\"><item index=\"3\">0000000000000002</item></sequence>") +
             "</memberlist>"),
         read_failed, "std::vector<xt::node* > grows while items read into it wait to be completed"},
        {"an array index given twice, the first object left to nobody", as_bag,
         input_head +
             object("xt::bag", "0000000000000001",
                    "<memberlist>" +
                        input_member("sequence", "nodes",
                                     "<sequence item.type=\"xt::node*\"><item index=\"0\">0000000000000002</item>"
                                     "<item index=\"0\">0000000000000003</item></sequence>") +
                        "</memberlist>") +
             node_object("0000000000000002", "B", input_none) + node_object("0000000000000003", "C", input_none) +
             input_tail,
         read_failed, "array index 0 given twice"},
        {"an unresolved pointer in an item a set has not taken yet", as_bag,
         bag("<memberlist>" +
             input_member("sequence", "members",
                    "<sequence item.type=\"xt::node*\"><item>0000000000000099</item></sequence>") +
             "</memberlist>"),
         unresolved, "unresolved object reference: 0000000000000099"},
        {"two objects with one id", as_node,
         input_head + node_object("0000000000000001", "A", "0000000000000001") + node_object("0000000000000001", "B", input_none) +
             input_tail,
         read_failed, "object 0000000000000001 appears twice"},
        {"an object nothing refers to", as_node,
         input_head + node_object("0000000000000001", "A", input_none) + node_object("0000000000000002", "B", input_none) + input_tail, read_failed,
         "object 0000000000000002 of class xt::node is named by nothing"},
        {"an object of another class than its pointer's", as_node,
         input_head + node_object("0000000000000001", "A", "0000000000000002") +
             object("xt::other", "0000000000000002", "") + input_tail,
         unexpected_type, "expected xt::node, found xt::other"},
        {"a root of another class", as_node, input_head + object("xt::other", "0000000000000001", "") + input_tail, unexpected_type, nullptr},
        {"text between objects", as_node,
         input_head + node_object("0000000000000001", "A", "0000000000000002") + "junk" +
             node_object("0000000000000002", "B", input_none) + input_tail,
         not_found, nullptr},
        {"another element between objects", as_node,
         input_head + node_object("0000000000000001", "A", "0000000000000002") + "<item></item>" +
             node_object("0000000000000002", "B", input_none) + input_tail,
         not_found, nullptr},
        {"an unknown class", as_node, input_head + object("no::such", "0000000000000001", "") + input_tail, unknown_type, "Unknown type no::such"},
        {"a pointer's target of an unknown class", as_node,
         input_head + node_object("0000000000000001", "A", "0000000000000002") + object("no::such", "0000000000000002", "") +
             input_tail,
         unknown_type, nullptr},
        {"an attribute without quotes", as_node,
         input_head + node_object("0000000000000001", "A", "0000000000000002") +
             "<object type=xt::node id=\"0000000000000002\"></object>" + input_tail,
         syntax, "XML attribute value not begun by a quotation mark or an apostrophe on row "},
        {"truncated inside a skipped member", as_node,
         input_head + "<object type=\"xt::node\" id=\"0000000000000001\"><memberlist><member name=\"gone\"><a><b>", not_found,
         nullptr},
    };
    // Taken once for all rows, so a node left behind by one row shows in it and in those after it.
    const int before = node::live;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::string what;
        // Matches no value of failure, so a document that is read without an exception fails the
        // comparison below.
        int kind = -1;
        try {
            if (r.r == as_node)
                read_and_free<node>(r.text);
            else if (r.r == as_bag)
                read_and_free<xt::bag>(r.text);
            else
                read_and_free<xt::tree>(r.text);
        } catch (const trel::exception_read_failed& e) {
            kind = read_failed;
            what = e.what();
        } catch (const trel::exception_unresolved_pointer& e) {
            kind = unresolved;
            what = e.what();
        } catch (const trel::exception_unexpected_type_in_stream& e) {
            kind = unexpected_type;
            what = e.what();
        } catch (const trel::exception_object_not_found& e) {
            kind = not_found;
            what = e.what();
        } catch (const trel::exception_unknown_type& e) {
            kind = unknown_type;
            what = e.what();
        } catch (const trel::exception_kmv_xmlnode_base& e) {
            // Malformed markup arrives as an exception of its own base, apart from those about
            // content above.
            kind = syntax;
            what = e.what();
        }
        // The message is printed along, because the bare number of the kind tells little about
        // what was raised.
        EXPECT_EQ(kind, r.kind) << what;
        if (r.message) {
            EXPECT_NE(what.find(r.message), std::string::npos) << what;
        }
        // Several rows are refused late, after nodes have been built, for example by a second
        // object with the same id or by one that nothing names.
        EXPECT_EQ(node::live, before);
    }
}

TEST(xml_input, positions_within_bounds_are_read)
{
    // A gap of up to the bound is accepted; shallow nesting is.
    read_and_free<xt::bag>(input_head + object("xt::bag", "0000000000000001", numbers("<item index=\"1000\">5</item>")) + input_tail,
                           [](xt::bag& b) {
                               // Positions count from 0, so index 1000 needs 1001 items.
                               ASSERT_EQ(b.numbers.size(), 1001u);
                               EXPECT_EQ(b.numbers[1000], 5);
                           });
    // The same unclosed chain as in the refused documents, but with 100 levels.
    std::string body;
    for (int i = 0; i < 100; ++i)
        body += "<memberlist><member type=\"sequence\" name=\"kids\"><sequence item.type=\"xt::tree\"><item>";
    read_and_free<xt::tree>(input_head + object("xt::tree", "0000000000000001", body) + input_tail, [](xt::tree& t) {
        int depth = 0;
        // Walks down the first kids until a tree has none. The root counts as the first step, so
        // 100 opened lists give a depth of 100.
        for (const xt::tree* p = &t; !p->kids.empty(); p = &p->kids[0])
            ++depth;
        EXPECT_EQ(depth, 100);
    });
}

// Lists inside lists, closed as a writer closes them: each is sized by the
// positions of its own items, whatever those of the lists around it.
TEST(xml_input, nested_lists_are_sized_by_their_own_items)
{
    // Unlike the chain above, these lists carry all their end tags, so the items of an inner list
    // and those of the list around it have to be told apart by nesting.
    const auto kids = [](const std::string& items) {
        return "<memberlist><member type=\"sequence\" name=\"kids\"><sequence item.type=\"xt::tree\">" + items +
               "</sequence></member></memberlist>";
    };
    // The attributes need a leading blank of their own, since they are joined directly to the tag
    // name.
    const auto item = [](const std::string& attributes, const std::string& content) {
        return "<item" + attributes + ">" + content + "</item>";
    };
    // kids: [_, [_, _, _, []], []], the inner list's last item in quotes that
    // hold a '>' elsewhere.
    const std::string inner = kids(item(" note='a > b' index=\"3\"", ""));
    // The inner list goes to position 1 and the item without index after it to 2, which makes
    // three items although two are given. Position 0 is never named and stays an empty tree. The
    // index 3 inside the inner list must not count for the outer one.
    const std::string body = kids(item(" index=\"1\"", inner) + item("", ""));
    read_and_free<xt::tree>(input_head + object("xt::tree", "0000000000000001", body) + input_tail, [](xt::tree& t) {
        ASSERT_EQ(t.kids.size(), 3u);
        EXPECT_TRUE(t.kids[0].kids.empty());
        // One item at index 3 makes four. The '>' in the quoted note before it must not end the
        // tag, or the index would be lost and the list would have a single item.
        ASSERT_EQ(t.kids[1].kids.size(), 4u);
        EXPECT_TRUE(t.kids[2].kids.empty());
    });
    // A hundred levels, each list of two items.
    std::string deep;
    // Each round puts the previous text into the first of two items, so nesting grows by one level
    // and the text by a fixed amount.
    for (int i = 0; i < 100; ++i)
        deep = kids(item("", deep) + item("", ""));
    read_and_free<xt::tree>(input_head + object("xt::tree", "0000000000000001", deep) + input_tail, [](xt::tree& t) {
        int depth = 0;
        for (const xt::tree* p = &t; !p->kids.empty(); p = &p->kids[0]) {
            // Both items of a level are counted there, however many lie deeper: an inner item
            // counted for an outer list would make it longer than two.
            ASSERT_EQ(p->kids.size(), 2u);
            ++depth;
        }
        EXPECT_EQ(depth, 100);
    });
}

// Lists are sized before their items are read, by the positions the items
// name as the reader reads them: white space inside tags, either quotation
// mark, values with entities; an item the reader refuses or stops at ends
// the count.
TEST(xml_input, lists_are_sized_by_items_as_the_reader_takes_them)
{
    // Blanks after '<' and around the name in the end tag are part of the test: the sizing has to
    // recognise the same tags as the reader.
    const auto kids = [](const std::string& items) {
        return "<memberlist><member type=\"sequence\" name=\"kids\">< sequence item.type=\"xt::tree\">" + items +
               "</ sequence ></member></memberlist>";
    };
    // Content for the items that is itself a list with no items, so there is a nested sequence to
    // pass over while the outer one is being sized.
    const std::string empty = kids("");
    const struct {
        const char* name;
        std::string items;
        // One more than the highest position. An index given twice is joined to "12" and makes 13
        // items; "3&amp;" decodes to "3&", of which the 3 counts, giving 4. The entity that never
        // completes leaves no digits, so the item lands at 0 and the size is 1.
        std::size_t size; // 0: refused
    } rows[] = {
        {"white space after '<' and '/'", "< item index=\"2\">" + empty + "</ item>", 3},
        {"apostrophes", "<item index='4'>" + empty + "</item>", 5},
        {"an index after an unknown attribute", "<item note=\"9\" index=\"1\">" + empty + "</item>", 2},
        {"an index given twice is both texts", "<item index=\"1\" index=\"2\">" + empty + "</item>", 13},
        {"an entity in the index", "<item index=\"3&amp;\">" + empty + "</item>", 4},
        {"an entity that never completes", "<item index=\"&#55;\">" + empty + "</item>", 1},
        {"items after a refused one are not counted",
         "<item>" + empty + "</item><item index=\"-1\">" + empty + "</item><item index=\"500\">" + empty + "</item>", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string text = input_head + object("xt::tree", "0000000000000001", kids(r.items)) + input_tail;
        // In the row refused here the index -1 stops the reader, so the 500 behind it is never
        // used as a position.
        if (r.size == 0) {
            EXPECT_THROW(read_and_free<xt::tree>(text), trel::exception_read_failed);
            continue;
        }
        // Captures the row by reference, which is fine because the check runs before
        // read_and_free() returns.
        read_and_free<xt::tree>(text, [&](xt::tree& t) { EXPECT_EQ(t.kids.size(), r.size); });
    }
}

TEST(xml_input, items_holding_pointers_stay_where_they_were_read)
{
    // The size given is too small: the items must still not move once the
    // first pointer was queued into them.
    const std::string items = "<item>0000000000000002</item><item>0000000000000003</item><item>0000000000000002</item>"
                              "<item>0000000000000003</item><item>0000000000000002</item>";
    // Both nodes stand behind the bag, so none of the five pointers can be set while the items are
    // read. They are queued by the address of their item and filled in later; a vector that moved
    // its items in between would leave those writes pointing into freed memory.
    const std::string text = input_head +
                             object("xt::bag", "0000000000000001",
                                    "<memberlist>" +
                                        input_member("sequence", "nodes",
                                               "<sequence item.type=\"xt::node*\" size=\"1\">" + items + "</sequence>") +
                                        "</memberlist>") +
                             node_object("0000000000000002", "B", input_none) + node_object("0000000000000003", "C", input_none) +
                             input_tail;
    read_and_free<xt::bag>(text, [](xt::bag& b) {
        ASSERT_EQ(b.nodes.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            ASSERT_NE(b.nodes[i], nullptr);
            // The ids alternate between 2 and 3, so even positions hold B and odd ones C. A
            // pointer written to the wrong item would break the pattern, and one that was lost
            // would be null.
            EXPECT_EQ(b.nodes[i]->name, i % 2 ? "C" : "B");
        }
    });
}

} // namespace
