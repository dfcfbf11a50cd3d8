// Failures travel from the server to the client as the root of a reply's
// graph: every wire-capable exception must come back as the same class with
// the same members.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "error/exception_odb_base.h"
#include "error/server_exceptions.h"
#include "graph_support.h"
#include "srl/srl_exceptions.h"

namespace srltest {
namespace {

// Sends exceptions through externalize_graph and internalize_graph and compares what arrives with
// what was sent. Each case supplies a function that makes the exception and one that compares the
// two, and a single loop does the transport, so a new exception needs just a new entry in the
// table. Writer and reader use separate models, which leaves the bytes as the only link between
// them. A second test sends an ordinary object where an exception is expected and wants it
// refused.
struct exception_case {
    const char* name;
    std::function<trel::exception_odb_base*()> make;
    // Compares what came back with what was sent.
    std::function<void(const trel::exception_odb_base& sent, const trel::exception_odb_base& back)> same;
};

// Casts to the concrete class by reference, so an object of another class throws std::bad_cast and
// fails the test instead of giving a null pointer.
template <class E>
const E& as(const trel::exception_odb_base& e)
{
    return dynamic_cast<const E&>(e);
}

TEST(exception_graph, wire_capable_exceptions_round_trip)
{
    const exception_case cases[] = {
        {"foreign exception as exception_unknown",
         [] { return new trel::exception_unknown(typeid(std::out_of_range), "index 9 out of range"); },
         [](const auto& s, const auto& b) {
             // Compared with the sent object and not with a literal, because the text typeid gives
             // for a type differs between compilers.
             EXPECT_EQ(as<trel::exception_unknown>(b).type_name(), as<trel::exception_unknown>(s).type_name());
             EXPECT_EQ(std::string(b.what()), "index 9 out of range");
         }},
        {"server exception with two texts",
         [] { return new trel::exception_invalid_regex("a(b", "missing closing parenthesis"); },
         [](const auto&, const auto& b) {
             EXPECT_EQ(as<trel::exception_invalid_regex>(b).regex(), "a(b");
             EXPECT_EQ(as<trel::exception_invalid_regex>(b).error(), "missing closing parenthesis");
         }},
        {"server exception with a class id and a field path",
         [] {
             return new trel::exception_field_not_member_of_type(trel::cls_id("app::Person"),
                                                                  trel::field_name("app::Person::age"));
         },
         [](const auto&, const auto& b) {
             EXPECT_EQ(as<trel::exception_field_not_member_of_type>(b).class_id().text(), "app::Person");
             EXPECT_EQ(as<trel::exception_field_not_member_of_type>(b).field().text(), "app::Person::age");
         }},
        {"server exception with its message",
         [] { return new trel::exception_typeindex_not_found(trel::cls_id("app::Order")); },
         [](const auto& s, const auto& b) { EXPECT_EQ(std::string(b.what()), std::string(s.what())); }},
        {"server exception without members", [] { return new trel::exception_already_locked(); },
         [](const auto&, const auto& b) { EXPECT_EQ(std::string(b.what()), ""); }},
    };
    for (const exception_case& c : cases) {
        SCOPED_TRACE(c.name);
        // make returns a new object that the caller owns; it is held here until the comparison at
        // the end of the round.
        const std::unique_ptr<trel::exception_odb_base> sent(c.make());
        graph_model writer;
        std::string library;
        {
            trel::srl_bin s(writer);
            std::ostringstream os;
            // Written with the base class as the declared type, although the object is of a
            // derived class. The reader also names just the base, so the concrete class has to
            // come from the bytes.
            s.externalize_graph(os, trel::exception_odb_base::kmv_class, sent.get());
            library = os.str();
        }
        // The exception is a graph of one object: its texts and ids are part of its own record.
        EXPECT_EQ(record_count(library), 1);
        graph_model reader;
        trel::srl_bin s(reader);
        std::istringstream is(library);
        void* out = nullptr;
        s.internalize_graph(is, trel::exception_odb_base::kmv_class, &out);
        // The void pointer can be cast straight to the base because that is the class the read was
        // asked for. The unique_ptr then owns the new object.
        const std::unique_ptr<trel::exception_odb_base> back(static_cast<trel::exception_odb_base*>(out));
        ASSERT_NE(back, nullptr);
        // Applied to the objects, not the pointers, so the actual classes are compared.
        EXPECT_EQ(typeid(*back), typeid(*sent));
        c.same(*sent, *back);
    }
}

TEST(exception_graph, a_reply_expecting_an_exception_refuses_other_classes)
{
    gnode n;
    graph_model writer;
    const std::string library = library_of(n, writer);
    graph_model reader;
    trel::srl_bin s(reader);
    std::istringstream is(library);
    void* out = nullptr;
    EXPECT_THROW(s.internalize_graph(is, trel::exception_odb_base::kmv_class, &out),
                 trel::exception_unexpected_type_in_stream);
    // After the refusal the caller's pointer is still null, so there is nothing to free.
    EXPECT_EQ(out, nullptr);
}

} // namespace
} // namespace srltest
