// Serializer ids: what changes the id of a class's serializer and what does
// not, the text form and its parsing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <cctype>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "srl/bin/nodes/srl_bin_node_primitive.h"
#include "srl/srl_exceptions.h"
#include "srl_test_support.h"
#include "test_classes.h"

namespace srltest {
namespace {

// Variants of one class, "srltest::idvar", as successive versions of a
// program would declare it. Their descriptors are made here, after start-up,
// so that they may share the class id.
struct inner_v0 {
    int z = 0;
};
// Same layout as inner_v0. A second type is needed because make_cls keeps one descriptor per C++
// type, so one type could not carry two versions of "srltest::idinner".
struct inner_v3 {
    int z = 0;
};
struct v_base {
    int a = 0;
    std::string b;
    std::vector<int> c;
    inner_v0 d;
};
struct v_renamed {
    int a = 0;
    std::string b2;
    std::vector<int> c;
    inner_v0 d;
};
// b and a trade places in memory, while the test still registers a before b. flatten sorts the
// fields by offset, so the swap reaches the serializer through the layout and not through the
// order of the member calls.
struct v_reordered {
    std::string b;
    int a = 0;
    std::vector<int> c;
    inner_v0 d;
};
struct v_list {
    int a = 0;
    std::string b;
    std::list<int> c;
    inner_v0 d;
};
struct v_inner3 {
    int a = 0;
    std::string b;
    std::vector<int> c;
    inner_v3 d;
};
struct v_long {
    long a = 0;
    std::string b;
    std::vector<int> c;
    inner_v0 d;
};

// lin is declared before srl and so destroyed after it, which keeps the flattened class alive for
// as long as the serializer created from it.
struct variant {
    std::string name;
    std::unique_ptr<trel::cls_lin> lin;
    std::unique_ptr<trel::srl_bin_node_class> srl;
};

// Does not use the cache of srl_of: flatten works on the descriptor it is given and not on the
// class id, which the variants share. lin is filled in first because the factory needs the
// flattened class.
variant build(const std::string& name, const trel::cls_base& c)
{
    variant v{name, flatten(c), nullptr};
    v.srl = trel::srl_bin_factory::create(*v.lin);
    return v;
}

const trel::cls_base& inner0()
{
    return make_cls<inner_v0>("srltest::idinner", [](trel::cls<inner_v0>& c) { c.member(&inner_v0::z, "z"); });
}
const trel::cls_base& inner3()
{
    return make_cls<inner_v3>("srltest::idinner", [](trel::cls<inner_v3>& c) {
        c.set_version(3);
        c.member(&inner_v3::z, "z");
    });
}

TEST(srl_id, which_changes_change_the_id)
{
    // inner3 is made last, so it is the one found by the shared id. Both exist before the first
    // outer class is flattened, so base and the rows are built against the same pair.
    inner0();
    inner3();
    const variant base = build("base", make_cls<v_base>("srltest::idvar", [](trel::cls<v_base>& c) {
        c.member(&v_base::a, "a");
        c.member(&v_base::b, "b");
        c.member(&v_base::c, "c");
        c.member(&v_base::d, "d");
    }));
    struct row {
        variant v;
        bool changes;
    };
    std::vector<row> rows;
    rows.push_back({build("member renamed", make_cls<v_renamed>("srltest::idvar", [](trel::cls<v_renamed>& c) {
                         c.member(&v_renamed::a, "a");
                         c.member(&v_renamed::b2, "b2");
                         c.member(&v_renamed::c, "c");
                         c.member(&v_renamed::d, "d");
                     })),
                    true});
    rows.push_back({build("members reordered", make_cls<v_reordered>("srltest::idvar", [](trel::cls<v_reordered>& c) {
                         c.member(&v_reordered::a, "a");
                         c.member(&v_reordered::b, "b");
                         c.member(&v_reordered::c, "c");
                         c.member(&v_reordered::d, "d");
                     })),
                    true});
    rows.push_back({build("primitive type changed", make_cls<v_long>("srltest::idvar", [](trel::cls<v_long>& c) {
                         c.member(&v_long::a, "a");
                         c.member(&v_long::b, "b");
                         c.member(&v_long::c, "c");
                         c.member(&v_long::d, "d");
                     })),
                    true});
    rows.push_back({build("list in place of vector", make_cls<v_list>("srltest::idvar", [](trel::cls<v_list>& c) {
                         c.member(&v_list::a, "a");
                         c.member(&v_list::b, "b");
                         c.member(&v_list::c, "c");
                         c.member(&v_list::d, "d");
                     })),
                    false});
    // d's class has the same id and member but version 3. The version of a member's class stays
    // out of the outer id, unlike the class's own version, which the next test covers.
    rows.push_back({build("member class's version", make_cls<v_inner3>("srltest::idvar", [](trel::cls<v_inner3>& c) {
                         c.member(&v_inner3::a, "a");
                         c.member(&v_inner3::b, "b");
                         c.member(&v_inner3::c, "c");
                         c.member(&v_inner3::d, "d");
                     })),
                    false});

    // Comparing the inequality itself with changes checks both directions in one line: ids that
    // must move and ids that must stay.
    for (const row& r : rows)
        EXPECT_EQ(r.v.srl->id() != base.srl->id(), r.changes) << r.v.name;

}

// A class in two versions: the version is the only difference.
struct versioned {
    int a = 0;
};
struct versioned2 {
    int a = 0;
};

TEST(srl_id, class_version_changes_the_id)
{
    // Two C++ types again: a second make_cls call for one type would return the first descriptor
    // and ignore the new init. flatten hands get_version() to the flattened class, which is how
    // the version reaches the serializer.
    const auto& v0 = make_cls<versioned>("srltest::versioned", [](trel::cls<versioned>& c) {
        c.member(&versioned::a, "a");
    });
    const auto& v1 = make_cls<versioned2>("srltest::versioned", [](trel::cls<versioned2>& c) {
        c.set_version(1);
        c.member(&versioned2::a, "a");
    });
    const variant a = build("v0", v0);
    const variant b = build("v1", v1);
    EXPECT_NE(a.srl->id(), b.srl->id());
    // Built twice, the same class gives the same id.
    EXPECT_EQ(build("again", v0).srl->id(), a.srl->id());
}

TEST(srl_id, primitive_size_enters_the_id)
{
    trel::cls_lin_reg::instance().init_cls(point::kmv_class);
    const trel::cls_lin& p = trel::cls_lin_reg::instance().get_cls(point::kmv_class);
    // Builds the two-node serializer of point by hand, with the stored size of the second field
    // left open. With 4 it must match the factory's id; with 8 only that size differs, so nothing
    // else can account for a changed id.
    auto by_hand = [&](std::int64_t size_of_y) {
        trel::srl_bin_node_class s(point::kmv_class, true);
        s.nodes().push_back(new trel::srl_bin_node_primitive(&s, p.fields()[0].get(), 4));
        s.nodes().push_back(new trel::srl_bin_node_primitive(&s, p.fields()[1].get(), size_of_y));
        // The id is computed from the nodes, so this call has to follow the last push_back and
        // precede id().
        s.calc_class_hash();
        return s.id();
    };
    EXPECT_EQ(by_hand(4), srl_of<point>().id());
    EXPECT_NE(by_hand(8), srl_of<point>().id());
}

TEST(srl_id, text_form_round_trips)
{
    EXPECT_EQ(static_cast<std::string>(trel::srl_id()), std::string(64, '0'));
    EXPECT_EQ(trel::srl_id(std::string(64, '0')), trel::srl_id());

    for (const trel::srl_id& id : {srl_of<target>().id(), srl_of<all_kinds>().id()}) {
        const std::string text = static_cast<std::string>(id);
        EXPECT_EQ(trel::srl_id(text), id);
        std::string upper = text;
        // Parsing takes hex digits in either case. The unsigned char parameter keeps toupper
        // within the range it is defined for.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        EXPECT_EQ(trel::srl_id(upper), id);
    }
}

TEST(srl_id, malformed_texts)
{
    const std::string good = static_cast<std::string>(srl_of<target>().id());
    // Lengths 63, 65, 0 and 128, where an id has 64 characters. None of the texts has a bad digit,
    // so the length alone causes the refusal, and the exception carries the text unchanged.
    for (const std::string& text : {good.substr(1), good + "0", std::string(), std::string(128, 'a')}) {
        try {
            trel::srl_id id(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const trel::exception_invalid_srl_id& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
    std::string bad = good;
    // Characters 10 and 11 are the pair for byte 5. The length stays 64, so the text passes the
    // length check and fails in std::stoul, whose exception comes through untranslated.
    bad.replace(10, 2, "zz");
    try {
        trel::srl_id id(bad);
        ADD_FAILURE() << "accepted " << bad;
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "stoul");
    }
    // A pair is read as the standard conversion reads it: "-1" is all ones
    // cut to a byte, " f" skips the blank, "7x" stops at the x.
    std::string quirks(64, '0');
    // Byte i is read from characters 2i and 2i + 1, so the pairs at 0, 2 and 4 end up in bytes 0,
    // 1 and 2.
    quirks.replace(0, 2, "-1");
    quirks.replace(2, 2, " f");
    quirks.replace(4, 2, "7x");
    const trel::srl_id q(quirks);
    EXPECT_EQ(q.bytes()[0], 0xff);
    EXPECT_EQ(q.bytes()[1], 0x0f);
    EXPECT_EQ(q.bytes()[2], 0x07);
}

TEST(srl_id, orders_byte_by_byte_unsigned)
{
    auto with = [](std::size_t at, std::uint8_t v) {
        std::array<std::uint8_t, 32> b{};
        b[at] = v;
        return trel::srl_id(b);
    };
    EXPECT_LT(with(31, 1), with(31, 2));
    EXPECT_FALSE(with(31, 2) < with(31, 1));
    EXPECT_FALSE(with(31, 1) < with(31, 1));
    // Byte 0 decides first; 0x80 is above every smaller first byte.
    EXPECT_LT(with(1, 0xff), with(0, 0x80));
    EXPECT_LT(with(0, 0x7f), with(0, 0x80));
    // Pins the hash of the default id, so a change to the hash function that alters this result is
    // noticed.
    EXPECT_EQ(trel::srl_id().hash(), 15699857u);
}

// One step of the id chain over 23 bytes hashes 55 bytes: the padding rule
// adds a block there, which standard SHA-256 does not.
TEST(srl_id, chain_step_of_23_bytes_uses_the_padding_rule)
{
    unsigned char chained[32] = {};
    const std::string text(23, 'q');
    // chained is input and output: append reads the previous digest from it and writes the new one
    // over it, so it must be set before the call.
    trel::sha256().append(reinterpret_cast<const unsigned char*>(text.data()), text.size(), chained);
    unsigned char joined[55] = {};
    // Lays out what the step hashes: 32 bytes of previous digest, then the 23 of the text. 55 is
    // the longest message that standard padding fits in one block, 55 + 1 + 8 = 64.
    std::memcpy(joined + 32, text.data(), 23);
    unsigned char direct[32];
    trel::sha256()(joined, 55, direct);
    EXPECT_EQ(std::memcmp(chained, direct, 32), 0);
    // The standard digest of those 55 bytes, which the chain must not give.
    EXPECT_NE(trel::sha256_hex(chained), "716ff3eb6e5bfbd0fa3545148da73fc5168effbf697066eb3eef461a486d6148");
}

} // namespace
} // namespace srltest
