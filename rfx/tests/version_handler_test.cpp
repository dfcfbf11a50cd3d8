// Class versions and version handlers: which handler covers a stored version,
// how stored member names resolve to current members, converters of retyped
// and removed members, and the stored class ids the registry derives.

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <utility>

#include "rfx/descriptors/version_handler.h"
#include "test_classes.h"

namespace rfx_test {
namespace {

trel::srl_id vh_srl_id(std::uint8_t first)
{
    std::array<std::uint8_t, 32> b{};
    b[0] = first;
    return trel::srl_id(b);
}

// A member stored as text that is an int now.
class pages_from_text final : public trel::member_cvt_base {
public:
    void convert(void* target, const void* source) const override
    {
        *static_cast<int*>(target) = std::stoi(*static_cast<const std::string*>(source));
    }
    const trel::cls_base& target_cls() const override { return trel::cls_reg::get_cls_base<int>(); }
    const trel::cls_base& source_cls() const override { return trel::cls_reg::get_cls_base<std::string>(); }
};

struct document;

// A removed flag that now decides a member of the whole object.
class draft_flag final : public trel::member_cvt_base {
public:
    void convert(void* target, const void* source) const override;
    const trel::cls_base& target_cls() const override;
    const trel::cls_base& source_cls() const override { return trel::cls_reg::get_cls_base<bool>(); }
};

const pages_from_text pages_cvt;
const draft_flag draft_cvt;

// Version 0 was stored as "rfx_test::old_document", called the title
// "title_text", kept the page count as text and had a draft flag. Versions 1
// and 2 called the author "author_name".
trel::version_handler make_v0()
{
    trel::version_handler h("rfx_test::old_document");
    h.rename_member("title_text", "title");
    h.retype_member("pages", &pages_cvt);
    h.removed_member("draft", &draft_cvt);
    return h;
}
const trel::version_handler v0 = make_v0();

trel::version_handler make_v2()
{
    trel::version_handler h;
    h.rename_member("author_name", "author");
    return h;
}
const trel::version_handler v2 = make_v2();

// Data written by one known serializer of the class.
const trel::version_handler by_serializer("rfx_test::serialized_document");

struct document {
    std::string title;
    int pages = 0;
    std::string author;
    std::string state;

    static void kmv_class_init(trel::cls<document>& c)
    {
        c.member(&document::title, "title");
        c.member(&document::pages, "pages");
        c.member(&document::author, "author");
        c.member(&document::state, "state");
        c.set_version(2);
        c.set_version_handler(0, &v0);
        c.set_version_handler(2, &v2);
        c.set_version_handler(vh_srl_id(0xD0), &by_serializer);
    }
    static inline trel::cls<document> kmv_class{"rfx_test::document"};
};

void draft_flag::convert(void* target, const void* source) const
{
    static_cast<document*>(target)->state = *static_cast<const bool*>(source) ? "draft" : "final";
}
const trel::cls_base& draft_flag::target_cls() const { return document::kmv_class; }

TEST(version_handler, handler_at_the_lowest_declared_version_at_or_above_the_stored_one)
{
    const trel::cls_class_base& d = document::kmv_class;
    EXPECT_EQ(d.get_version(), trel::cls_version(2));
    const std::pair<unsigned, const trel::version_handler*> rows[] = {
        {0, &v0}, {1, &v2}, {2, &v2}, {3, nullptr}, {4000000000u, nullptr},
    };
    for (const auto& [stored, expected] : rows) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(d.get_version_handler(trel::cls_version(stored)), expected);
    }
    EXPECT_EQ(d.get_version_handler(vh_srl_id(0xD0)), &by_serializer);
    EXPECT_EQ(d.get_version_handler(vh_srl_id(0xD1)), nullptr);
    EXPECT_EQ(d.get_version_handler(trel::srl_id()), nullptr);
}

TEST(version_handler, stored_names_resolve_to_current_members)
{
    const trel::cls_class_base& d = document::kmv_class;
    struct row {
        unsigned version;
        const char* stored;
        const char* current; // null: no member
    };
    const row rows[] = {
        {0, "title_text", "title"},  // renamed in the handler covering version 0
        {0, "title", "title"},       // not renamed: the name itself
        {0, "pages", "pages"},       // retyped, same name
        {0, "draft", nullptr},       // removed
        {0, "author_name", nullptr}, // handlers do not chain: version 0 knows no such rename
        {1, "author_name", "author"},
        {2, "author_name", "author"},
        {1, "title_text", nullptr},
        {3, "author_name", nullptr}, // no handler: names are taken as current
        {3, "author", "author"},
        {3, "nothing", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.stored << " v" << r.version);
        const trel::mbr_base* m = d.get_member(trel::cls_version(r.version), trel::mbr_id(r.stored));
        if (!r.current) {
            EXPECT_EQ(m, nullptr);
            continue;
        }
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m, d.get_member(trel::mbr_id(r.current)));
    }
}

TEST(version_handler, converters_of_retyped_and_removed_members)
{
    const trel::cls_class_base& d = document::kmv_class;
    const trel::version_handler* h = d.get_version_handler(trel::cls_version(0));
    ASSERT_EQ(h, &v0);

    // Retyped: found by the current name; its descriptors are the member's
    // type and the stored type, so a reader can tell whether it applies.
    const trel::mbr_base* pages = d.get_member(trel::cls_version(0), trel::mbr_id("pages"));
    ASSERT_NE(pages, nullptr);
    const trel::member_cvt_base* retyped = h->get_mbr_cvt(pages->name());
    ASSERT_EQ(retyped, &pages_cvt);
    EXPECT_EQ(&retyped->target_cls(), &pages->get_cls());
    EXPECT_EQ(retyped->source_cls().clsid(), trel::cls_id("trel::string"));

    // Removed: found by the stored name, and it writes into the whole object.
    const trel::member_cvt_base* removed = h->get_mbr_removed(trel::mbr_id("draft"));
    ASSERT_EQ(removed, &draft_cvt);
    EXPECT_EQ(removed->target_cls().clsid(), d.clsid());

    document doc;
    const std::string stored_pages = "12";
    retyped->convert(pages->get_ptr(&doc), &stored_pages);
    const bool stored_draft = true;
    removed->convert(&doc, &stored_draft);
    EXPECT_EQ(doc.pages, 12);
    EXPECT_EQ(doc.state, "draft");

    // Lookups without an entry.
    EXPECT_EQ(h->get_mbr_cvt(trel::mbr_id("title")), nullptr);
    EXPECT_EQ(h->get_mbr_cvt(trel::mbr_id("draft")), nullptr); // removed is not retyped
    EXPECT_EQ(h->get_mbr_removed(trel::mbr_id("pages")), nullptr);
    EXPECT_EQ(h->get_mbr_mapping(trel::mbr_id("title_text")), trel::mbr_id("title"));
    EXPECT_EQ(h->get_mbr_mapping(trel::mbr_id("other")), trel::mbr_id("other"));
    EXPECT_FALSE(h->get_conversion_function());
}

TEST(version_handler, later_declarations_replace_earlier_ones)
{
    trel::version_handler h;
    h.rename_member("a", "b");
    h.rename_member("a", "c");
    h.retype_member("x", &draft_cvt);
    h.retype_member("x", &pages_cvt);
    h.removed_member("y", &pages_cvt);
    h.removed_member("y", &draft_cvt);
    EXPECT_EQ(h.get_mbr_mapping(trel::mbr_id("a")), trel::mbr_id("c"));
    EXPECT_EQ(h.get_mbr_cvt(trel::mbr_id("x")), &pages_cvt);
    EXPECT_EQ(h.get_mbr_removed(trel::mbr_id("y")), &draft_cvt);
    EXPECT_EQ(h.stored_cls_id(), "");
}

TEST(version_handler, registry_maps_stored_class_ids_and_serializer_ids)
{
    std::set<std::pair<std::string, unsigned>> found;
    for (const auto& [key, value] : trel::cls_reg::get_classes_cls_v())
        if (value == &document::kmv_class)
            found.emplace(key.first.text(), key.second.value());
    const std::set<std::pair<std::string, unsigned>> expected{
        {"rfx_test::document", 2}, {"rfx_test::document", 1}, {"rfx_test::old_document", 0}};
    EXPECT_EQ(found, expected);

    const trel::srl_id unknown = vh_srl_id(0x55);
    using trel::cls_reg;
    EXPECT_EQ(&cls_reg::get_cls(trel::cls_id("rfx_test::old_document"), 0, unknown), &document::kmv_class);
    EXPECT_EQ(&cls_reg::get_cls(trel::cls_id("rfx_test::nobody"), 0, vh_srl_id(0xD0)), &document::kmv_class);
    // The stored class id is not a class id of its own.
    EXPECT_THROW(cls_reg::get_cls(trel::cls_id("rfx_test::old_document"), 1, unknown), trel::exception_unknown_type);
}

// A descriptor made for one test; it leaves the registry when destroyed.
struct scratch {};
class scratch_cls final : public trel::cls<scratch> {
public:
    scratch_cls() : trel::cls<scratch>("rfx_test::scratch", nullptr) {}
    ~scratch_cls() override { trel::cls_reg::remove(this); }
};

TEST(version_handler, declaring_versions_grows_the_table_and_set_version_empties_its_entry)
{
    scratch_cls d;
    EXPECT_EQ(d.get_version(), trel::cls_version(0));
    EXPECT_EQ(d.get_version_handlers_by_version().size(), 1u);

    d.set_version_handler(3, &v2);
    EXPECT_EQ(d.get_version_handlers_by_version().size(), 4u);
    EXPECT_EQ(d.get_version_handler(trel::cls_version(0)), &v2);
    EXPECT_EQ(d.get_version(), trel::cls_version(0)); // a handler sets no version

    d.set_version(3);
    EXPECT_EQ(d.get_version(), trel::cls_version(3));
    EXPECT_EQ(d.get_version_handler(trel::cls_version(3)), nullptr);
    EXPECT_EQ(d.get_version_handler(trel::cls_version(0)), nullptr);

    d.set_version(5);
    EXPECT_EQ(d.get_version_handlers_by_version().size(), 6u);
    d.set_version(1); // never shrinks
    EXPECT_EQ(d.get_version_handlers_by_version().size(), 6u);

    d.set_version_handler(vh_srl_id(1), &v0);
    d.set_version_handler(vh_srl_id(1), &v2);
    EXPECT_EQ(d.get_version_handler(vh_srl_id(1)), &v2);
    EXPECT_EQ(d.get_version_handlers_by_srlid().size(), 1u);
}

} // namespace
} // namespace rfx_test
