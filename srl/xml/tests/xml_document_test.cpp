// Whole documents: the golden text of a small graph, the order and layout of
// objects, what readers tolerate, the root's class, and the clean-up after a
// failed read.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "srl/srl_exceptions.h"
#include "srl/xml/srl_xml.h"
#include "srl/xml_exceptions.h"
#include "xml_test_classes.h"

namespace {

using xt::node;

// Whole documents are written and read back here, and checked as exact text, as object graphs and
// by counts of live objects. write_graph() and read_graph() wrap one serializer each, while
// node_element() with head and tail builds the expected or input text by hand. A read hands its
// objects to the test, which must delete them; delete_graph() does so for nodes that may share
// targets or form cycles. Comparing the live counters with their value before the read shows both
// leaks and objects left over from a failed read. Later tests read single elements and lists,
// where the calling code decides when pointers are resolved.
std::string write_graph(trel::object_model& model, const trel::cls_base& cls, const void* obj)
{
    std::ostringstream os;
    trel::srl_xml(model).externalize_graph(os, cls, obj);
    return os.str();
}

// The result comes back as a void pointer to the expected class, so the cast is right only because
// the same T names the class in the call. The caller owns the returned graph.
template <class T>
T* read_graph(const std::string& text, trel::object_model& model)
{
    std::istringstream is(text);
    void* out = nullptr;
    trel::srl_xml(model).internalize_graph(is, T::kmv_class, &out);
    return static_cast<T*>(out);
}

template <class T>
T* read_graph(const std::string& text)
{
    // This model ends with the call, while the returned objects live on.
    trel::default_object_model model;
    return read_graph<T>(text, model);
}

// Deletes every node reachable from root.
void delete_graph(node* root)
{
    // Nodes are gathered first and deleted afterwards, as the walk reads left and right of live
    // nodes. The set stops cycles and makes a node reached twice, such as C under both A and B, be
    // deleted once.
    std::set<node*> seen;
    std::vector<node*> todo{root};
    while (!todo.empty()) {
        node* n = todo.back();
        todo.pop_back();
        if (!n || !seen.insert(n).second)
            continue;
        todo.push_back(n->left);
        todo.push_back(n->right);
    }
    for (node* n : seen)
        delete n;
}

// left and right are the 16-digit ids of the targets. The text has no white space between tags,
// just as the writer lays it out, so it can be compared byte for byte.
std::string node_element(const char* id, const char* name, const char* left, const char* right)
{
    return std::string("<object type=\"xt::node\" id=\"") + id + "\"><memberlist>" +
           "<member type=\"trel::string\" name=\"name\">" + name + "</member>" +
           "<member type=\"xt::node*\" name=\"left\">" + left + "</member>" +
           "<member type=\"xt::node*\" name=\"right\">" + right + "</member></memberlist></object>";
}

// The golden text further down is built from these strings during static initialization, so they
// must stay defined ahead of it.
const std::string head = "<objectlibrary serializer=\"trel::srl_xml\">";
const std::string tail = "</objectlibrary>";
// The id that stands for a null pointer, in writing and in reading.
const char* const none = "0000000000000000";

// A points to B and C, B points to C.
const std::string golden =
    head + node_element("000000000000000a", "A", "000000000000000b", "000000000000000c") +
    node_element("000000000000000b", "B", none, "000000000000000c") + "\n" +
    node_element("000000000000000c", "C", none, none) + "\n" + tail;

TEST(xml_document, golden_document_of_a_small_graph)
{
    // C is reached from both A and B, so the graph shows sharing as well as nesting.
    node a("A"), b("B"), c("C");
    a.left = &b;
    a.right = &c;
    b.right = &c;
    xt::fixed_ids ids;
    ids.assign(&a, 0xa);
    ids.assign(&b, 0xb);
    ids.assign(&c, 0xc);
    // The root comes first, then B and C in the order A names them, each of these followed by a
    // line feed. B names C again, but that adds no second element.
    EXPECT_EQ(write_graph(ids, node::kmv_class, &a), golden);

    const int before = node::live;
    node* back = read_graph<node>(golden);
    ASSERT_NE(back, nullptr);
    // Three elements make three objects; a count of four would mean C was made once per pointer.
    EXPECT_EQ(node::live, before + 3);
    EXPECT_NE(back, &a);
    EXPECT_EQ(back->name, "A");
    ASSERT_NE(back->left, nullptr);
    ASSERT_NE(back->right, nullptr);
    EXPECT_EQ(back->left->name, "B");
    EXPECT_EQ(back->right->name, "C");
    EXPECT_EQ(back->left->right, back->right); // C is one object
    EXPECT_EQ(back->left->left, nullptr);
    EXPECT_EQ(back->right->left, nullptr);

    // Written again under the ids it was read with: the same text.
    xt::fixed_ids again;
    // Ids are assigned by address, and the objects read back have new addresses, so they need
    // their own assignments.
    again.assign(back, 0xa);
    again.assign(back->left, 0xb);
    again.assign(back->right, 0xc);
    EXPECT_EQ(write_graph(again, node::kmv_class, back), golden);
    delete_graph(back);
    EXPECT_EQ(node::live, before);
}

TEST(xml_document, objects_are_written_once_in_order_of_reference)
{
    xt::fixed_ids ids;
    node lone("L");
    ids.assign(&lone, 1);
    EXPECT_EQ(write_graph(ids, node::kmv_class, &lone),
              head + node_element("0000000000000001", "L", none, none) + tail); // no line feed

    // Both pointers lead back to the root, which is already written, so nothing is queued and no
    // second element follows.
    node self("S");
    self.left = &self;
    self.right = &self;
    ids.assign(&self, 2);
    EXPECT_EQ(write_graph(ids, node::kmv_class, &self),
              head + node_element("0000000000000002", "S", "0000000000000002", "0000000000000002") + tail);

    // A declined root leaves the bare document, which holds no object.
    xt::fixed_ids nobody;
    EXPECT_EQ(write_graph(nobody, node::kmv_class, &lone), head + tail);
    const int before = node::live;
    // A document with no object in it is an error, not a null result.
    EXPECT_THROW(read_graph<node>(head + tail), trel::exception_object_not_found);
    EXPECT_EQ(node::live, before);
}

TEST(xml_document, the_default_model_writes_the_ids_of_the_object_list)
{
    node a("A"), b("B");
    a.left = &b;
    std::ostringstream os;
    trel::srl_xml().externalize_graph(os, node::kmv_class, &a);
    // The ids are the model's choice and not known in advance, so the expected text is put
    // together from what the model reports for the two objects.
    const std::string id_a = static_cast<std::string>(trel::objectid(trel::obj_ref(node::kmv_class, &a)));
    const std::string id_b = static_cast<std::string>(trel::objectid(trel::obj_ref(node::kmv_class, &b)));
    EXPECT_NE(id_a, id_b);
    EXPECT_EQ(os.str(), head + node_element(id_a.c_str(), "A", id_b.c_str(), none) +
                            node_element(id_b.c_str(), "B", none, none) + "\n" + tail);
}

TEST(xml_document, readers_tolerate_white_space_and_a_missing_end_tag)
{
    const std::string a = node_element("000000000000000a", "A", "000000000000000b", none);
    const std::string b = node_element("000000000000000b", "B", none, none);
    // These cover line feeds between elements, blanks inside the end tag, an end tag left out
    // altogether, and a root tag whose serializer attribute is absent or names something else.
    const std::string rows[] = {
        head + a + b + tail,
        " \n\t" + head + "\n" + a + "\n\n " + b + "\r\n" + tail + "\n",
        head + a + b + "< / objectlibrary >",
        head + a + b,                 // no end tag
        head + a + b + "\n  ",
        "<objectlibrary>" + a + b + tail, // no serializer attribute
        "<objectlibrary serializer=\"trel::srl_bin\" other='x'>" + a + b + tail,
    };
    const int before = node::live;
    for (const auto& text : rows) {
        SCOPED_TRACE(text);
        node* root = read_graph<node>(text);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->name, "A");
        ASSERT_NE(root->left, nullptr);
        EXPECT_EQ(root->left->name, "B");
        delete_graph(root);
        // Checked per row, so that a leak is reported with the text that caused it.
        EXPECT_EQ(node::live, before);
    }
}

TEST(xml_document, a_stream_without_a_document_is_left_where_it_was)
{
    // The first tag must be exactly objectlibrary: an XML declaration or a comment ahead of it is
    // not skipped, and a longer name that merely starts the same does not count.
    const std::string rows[] = {
        "",
        "  ",
        "garbage",
        "<?xml version=\"1.0\"?>" + head + tail,
        "<!-- settings -->" + head + tail,
        node_element("0000000000000001", "A", none, none),
        "<objectlibraryx>",
    };
    for (const auto& text : rows) {
        SCOPED_TRACE(text);
        std::istringstream is(text);
        // Starts out non-null, so that the null seen after the failure must have been stored by
        // the call.
        void* out = &is;
        EXPECT_THROW(trel::srl_xml().internalize_graph(is, node::kmv_class, &out), trel::exception_no_object_library);
        EXPECT_EQ(out, nullptr);
        // Even for the empty text, where looking for the tag runs into the end, the stream must
        // come back without eof or fail set and at position 0, so another reader could start from
        // there.
        EXPECT_TRUE(is.good());
        EXPECT_EQ(is.tellg(), 0);
    }
}

TEST(xml_document, an_unresolved_pointer_destroys_every_object_of_the_read)
{
    // A and B point at each other, and A also names dead, which no element carries. Since targets
    // may follow later in the document, the gap shows only after both objects have been made, so
    // both must be destroyed, and each just once despite the cycle.
    const std::string text = head + node_element("000000000000000a", "A", "000000000000000b", "000000000000dead") +
                             node_element("000000000000000b", "B", "000000000000000a", none) + "\n" + tail;
    const int before = node::live;
    xt::recording_model model;
    std::istringstream is(text);
    void* out = &model;
    try {
        trel::srl_xml(model).internalize_graph(is, node::kmv_class, &out);
        ADD_FAILURE() << "unresolved pointer expected";
    } catch (const trel::exception_unresolved_pointer& e) {
        EXPECT_STREQ(e.what(), "unresolved object reference: 000000000000dead");
        EXPECT_EQ(e.id(), trel::obj_id(0xdead));
    }
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(node::live, before);
    // The model did learn of this read, so the empty record below means withdrawal and not that
    // nothing was ever reported.
    EXPECT_EQ(model.begins, 1);
    EXPECT_TRUE(model.told.empty()); // withdrawn from the model before they went
}

TEST(xml_document, the_root_must_be_of_the_expected_class)
{
    xt::circle c;
    c.label = "round";
    c.radius = 2.5;
    xt::fixed_ids ids;
    ids.assign(&c, 7);
    // Written through its base, as its most-derived class.
    const std::string text = write_graph(ids, xt::shape::kmv_class, static_cast<xt::shape*>(&c));
    // The members of the base class stand in a baselist ahead of the class's own memberlist.
    EXPECT_EQ(text, head +
                        "<object type=\"xt::circle\" id=\"0000000000000007\"><baselist><base type=\"xt::shape\">"
                        "<memberlist><member type=\"trel::string\" name=\"label\">round</member></memberlist>"
                        "</base></baselist><memberlist><member type=\"trel::double\" name=\"radius\">2.5</member>"
                        "</memberlist></object>" +
                        tail);

    const int before = xt::shape::live;
    {
        std::istringstream is(text);
        void* out = nullptr;
        // The expected class is the base, yet the element names a class derived from it. The
        // pointer is delivered as the address of the expected class, which is why it is cast to
        // xt::shape and not straight to xt::circle.
        trel::srl_xml().internalize_graph(is, xt::shape::kmv_class, &out);
        std::unique_ptr<xt::shape> s(static_cast<xt::shape*>(out));
        auto* back = dynamic_cast<xt::circle*>(s.get());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->label, "round");
        EXPECT_EQ(back->radius, 2.5);
    }
    EXPECT_EQ(xt::shape::live, before);

    // A class that is not the expected one is never made.
    std::istringstream is(text);
    void* out = &is;
    // The same text is refused when the class it names is neither xt::other nor derived from it.
    EXPECT_THROW(trel::srl_xml().internalize_graph(is, xt::other::kmv_class, &out),
                 trel::exception_unexpected_type_in_stream);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(xt::shape::live, before);
}

TEST(xml_document, pointers_references_and_object_references_round_trip)
{
    // The three members of the holder take different paths: s is a plain pointer, any is a
    // reference that carries its class, and later holds nothing but an id.
    xt::circle c;
    c.radius = 4;
    node n("target");
    xt::holder h;
    h.s = &c;
    h.any = trel::obj_ref(node::kmv_class, &n);
    h.later = trel::ref<node>(trel::obj_id(0x77));
    std::ostringstream os;
    trel::srl_xml().externalize_graph(os, xt::holder::kmv_class, &h);

    // Taken after the originals were built, so the later differences count just what the read
    // made.
    const int nodes = node::live;
    const int shapes = xt::shape::live;
    std::istringstream is(os.str());
    void* out = nullptr;
    trel::srl_xml().internalize_graph(is, xt::holder::kmv_class, &out);
    std::unique_ptr<xt::holder> back(static_cast<xt::holder*>(out));
    auto* circle = dynamic_cast<xt::circle*>(back->s);
    ASSERT_NE(circle, nullptr);
    EXPECT_NE(circle, &c);
    EXPECT_EQ(circle->radius, 4);
    // Class descriptors are compared by address, so the reference must lead to the very same
    // descriptor object.
    ASSERT_EQ(back->any.cls(), &node::kmv_class);
    auto* target = static_cast<node*>(back->any.ptr());
    EXPECT_EQ(target->name, "target");
    EXPECT_EQ(back->later.object_id(), trel::obj_id(0x77)); // an id only; nothing is queued for it
    EXPECT_EQ(node::live, nodes + 1);
    EXPECT_EQ(xt::shape::live, shapes + 1);
    // The targets are not destroyed along with the holder here, so the test deletes them itself.
    delete back->s;
    delete target;
}

TEST(xml_document, a_target_the_object_was_built_with_is_replaced_and_destroyed)
{
    // The element gives child a target of its own, although a freshly built xt::seeded already has
    // one in that field.
    const std::string text = head +
                             "<object type=\"xt::seeded\" id=\"0000000000000001\"><memberlist>"
                             "<member type=\"xt::node*\" name=\"child\">0000000000000002</member></memberlist>"
                             "</object>" +
                             node_element("0000000000000002", "doc", none, none) + tail;
    const int before = node::live;
    std::istringstream is(text);
    void* out = nullptr;
    trel::srl_xml().internalize_graph(is, xt::seeded::kmv_class, &out);
    std::unique_ptr<xt::seeded> s(static_cast<xt::seeded*>(out));
    ASSERT_NE(s->child, nullptr);
    EXPECT_EQ(s->child->name, "doc");
    // Building the object adds one node and reading the document adds another; destroying the
    // replaced one brings the count to before + 1.
    EXPECT_EQ(node::live, before + 1); // the seed is gone
    delete s->child;
}

TEST(xml_document, an_unassigned_id_is_replaced_by_a_new_one)
{
    xt::recording_model model;
    // Sixteen f digits are the text of the unassigned id, obj_id::na().
    const std::string text = head + node_element("ffffffffffffffff", "A", none, none) + tail;
    node* root = read_graph<node>(text, model);
    ASSERT_NE(root, nullptr);
    // Looked up with count() first, since the operator[] below would insert an entry for a missing
    // key and hide the failure.
    ASSERT_EQ(model.told.count(root), 1u);
    const trel::obj_id id = model.told[root];
    // The new id must be a real one, so neither the unassigned nor the null value will do.
    EXPECT_NE(id, trel::obj_id::na());
    EXPECT_NE(id, trel::obj_id::null());
    EXPECT_EQ(model.begins, 1);
    EXPECT_EQ(model.completes, 1);
    delete root;
}

TEST(xml_document, single_objects_are_read_and_finished_by_the_caller)
{
    node a("A"), b("B");
    a.left = &b;
    xt::fixed_ids ids;
    ids.assign(&a, 1);
    ids.assign(&b, 2);
    std::ostringstream os;
    {
        // One serializer writes both elements. Writing A does not bring B along, even though A
        // points to it, so B needs a call of its own.
        trel::srl_xml w(ids);
        w.externalize_object(os, node::kmv_class, &a);
        // This form takes id and version from the caller, and the version appears as an
        // object.version attribute, which A's element lacks.
        w.externalize_object(os, trel::obj_ref(node::kmv_class, &b), trel::object_meta(trel::obj_id(2), 5));
    }
    EXPECT_EQ(os.str(), node_element("0000000000000001", "A", "0000000000000002", none) +
                            "<object type=\"xt::node\" id=\"0000000000000002\" object.version=\"5\"><memberlist>"
                            "<member type=\"trel::string\" name=\"name\">B</member>"
                            "<member type=\"xt::node*\" name=\"left\">0000000000000000</member>"
                            "<member type=\"xt::node*\" name=\"right\">0000000000000000</member></memberlist>"
                            "</object>");

    const int before = node::live;
    xt::recording_model model;
    // The same serializer must do every step: it remembers that A's left field waits for id 2
    // until internalize_end sets it.
    trel::srl_xml r(model);
    std::istringstream is(os.str());
    const trel::cls_base* cls = nullptr;
    void* first = nullptr;
    // No class is expected here; the element decides, and cls reports which it was.
    r.internalize_object(is, cls, first);
    EXPECT_EQ(cls, &node::kmv_class);
    trel::obj_ref second;
    trel::object_meta meta;
    r.internalize_object(is, second, meta);
    EXPECT_EQ(meta.id(), trel::obj_id(2));
    EXPECT_EQ(meta.version(), trel::obj_version(5));
    EXPECT_EQ(model.told.size(), 1u); // the second form does not tell the model
    auto* a_back = static_cast<node*>(first);
    EXPECT_EQ(a_back->left, nullptr); // pointers are set by internalize_end
    trel::obj_ref root(node::kmv_class, first);
    // Resolves what both reads left waiting, so it has to come after the second object is in.
    r.internalize_end(root);
    EXPECT_EQ(a_back->left, second.ptr());
    EXPECT_EQ(node::live, before + 2);
    delete_graph(a_back);

    // Nothing more there.
    std::istringstream empty("  ");
    // first still holds the address of the deleted A, so the null afterwards shows that a failed
    // read clears the caller's pointer.
    EXPECT_THROW(r.internalize_object(empty, cls, first), trel::exception_object_not_found);
    EXPECT_EQ(first, nullptr);
}

TEST(xml_document, a_single_object_of_another_class_is_refused_before_it_is_made)
{
    const std::string text = node_element("0000000000000001", "A", none, none);
    const int before = node::live;
    std::istringstream is(text);
    void* out = &is;
    // The element names xt::node, which is not a shape. The live counter alone could not tell a
    // refusal from an object made and destroyed again, but either way none may remain.
    EXPECT_THROW(trel::srl_xml().internalize_object(is, xt::shape::kmv_class, &out),
                 trel::exception_unexpected_type_in_stream);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(node::live, before);

    // Without its end tag an object element yields nothing.
    std::istringstream cut(text.substr(0, text.size() - std::string("</object>").size()));
    // Everything up to the end tag is intact, so whatever was built from the members must be
    // destroyed again.
    const trel::cls_base* cls = nullptr;
    void* obj = nullptr;
    EXPECT_THROW(trel::srl_xml().internalize_object(cut, cls, obj), trel::exception_object_not_found);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(node::live, before);
}

TEST(xml_document, a_list_of_objects_takes_one_id_per_element)
{
    const std::string text = node_element("0000000000000001", "A", "0000000000000002", none) +
                             node_element("0000000000000002", "B", none, none) +
                             node_element("0000000000000003", "C", none, none);
    // Two ids for three elements: the number of ids decides how many are read, so C is never made.
    const std::vector<trel::obj_id> ids{trel::obj_id(1), trel::obj_id(2)};
    xt::recording_model model;
    const int before = node::live;
    std::istringstream is(text);
    trel::srl_xml(model).internalize_objects(is, ids.begin(), ids.end());
    EXPECT_EQ(model.begins, 1);
    ASSERT_EQ(model.told.size(), 2u);
    EXPECT_EQ(node::live, before + 2);
    node* a = nullptr;
    // The model's record is keyed by address, so finding the object with a given id means
    // searching it.
    for (const auto& [object, id] : model.told)
        if (id == trel::obj_id(1))
            a = static_cast<node*>(const_cast<void*>(object));
    ASSERT_NE(a, nullptr);
    // The pointer is already set without a call to internalize_end, so reading a list also
    // finishes the read.
    ASSERT_NE(a->left, nullptr);
    EXPECT_EQ(a->left->name, "B");
    delete_graph(a);
}

} // namespace
