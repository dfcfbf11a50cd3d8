#pragma once
// The client's own answer to a query: objects of one class with a member of
// every type queries compare (each integer width and sign, 8-bit
// characters, bool, wide characters, the three floating types, texts,
// object ids, sequences of some, members of an embedded object), random
// query texts over them drawn
// from a seed, and a filter that evaluates such a text's meaning over the
// objects as the query language's rules state it. The differential test
// compares it with the server's answer.
//
// The rules the filter holds (help select in the shell states them):
// - A number compares with an integer member by its exact value; with a
//   floating member rounded to the member's type; NaN sorts after every
//   number and equals NaN, -0 equals 0.
// - 8-bit members (char, unsigned char) take a number as the byte's value
//   and a quoted text of one character as that character's byte; a quoted
//   text of one character is a text everywhere else.
// - true and false are 1 and 0; texts compare with text members byte by
//   byte, each byte a signed number, and a text before every longer text
//   it begins (so no text is below the empty text); object id members take
//   texts of up to 16 hexadecimal digits.
// - A sequence member is selected when any item satisfies the comparison;
//   in, any_in, not_in, noitemsin and all_in test object id members against
//   the ids of a set; set_diff(a, b) is b without a.
// - A value the member cannot be compared with refuses the whole query.
//
// Nothing here comes from the code it checks: the orders, the reading of
// numbers and the quoting of texts are written from those rules.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "rfx/descriptors/cls.h"
#include "rfx/objects/obj_id.h"

namespace querymodel {

using trel::obj_id;

// A class held inside another: queries compare its members by their path
// (tag.word).
struct part {
    std::string word;
    short level = 0;

    static void kmv_class_init(trel::cls<part>& c)
    {
        c.member(&part::word, "word");
        c.member(&part::level, "level");
    }
    static inline trel::cls<part> kmv_class{"querymodel::part"};
};

// One member of every type queries compare.
struct kinds {
    bool b = false;
    char c = 0;
    unsigned char uc = 0;
    signed char sc = 0;
    wchar_t wc = 0;
    short s16 = 0;
    unsigned short u16 = 0;
    int s32 = 0;
    unsigned u32 = 0;
    long long s64 = 0;
    unsigned long long u64 = 0;
    float f32 = 0;
    double f64 = 0;
    long double f80 = 0;
    std::string text;
    obj_id oid;
    std::vector<unsigned char> bytes;
    std::vector<short> shorts;
    std::vector<double> reals;
    std::vector<std::string> texts;
    std::vector<obj_id> oids;
    part tag;

    static void kmv_class_init(trel::cls<kinds>& c)
    {
        c.member(&kinds::b, "b");
        c.member(&kinds::c, "c");
        c.member(&kinds::uc, "uc");
        c.member(&kinds::sc, "sc");
        c.member(&kinds::wc, "wc");
        c.member(&kinds::s16, "s16");
        c.member(&kinds::u16, "u16");
        c.member(&kinds::s32, "s32");
        c.member(&kinds::u32, "u32");
        c.member(&kinds::s64, "s64");
        c.member(&kinds::u64, "u64");
        c.member(&kinds::f32, "f32");
        c.member(&kinds::f64, "f64");
        c.member(&kinds::f80, "f80");
        c.member(&kinds::text, "text");
        c.member(&kinds::oid, "oid");
        c.member(&kinds::bytes, "bytes");
        c.member(&kinds::shorts, "shorts");
        c.member(&kinds::reals, "reals");
        c.member(&kinds::texts, "texts");
        c.member(&kinds::oids, "oids");
        c.member(&kinds::tag, "tag");
    }
    static inline trel::cls<kinds> kmv_class{"querymodel::kinds"};
};

inline const std::string class_name = "querymodel::kinds";

// ---- members as the filter sees them ----

enum class member_kind { integer, floating, text, id };

// One entry of a member: an integer (bool, characters and integers), a
// floating value of the member's type, a text or an id.
using entry = std::variant<__int128, float, double, long double, std::string, std::uint64_t>;

struct member {
    const char* name;
    member_kind kind;
    // Integer members: the range of values; bytes: 8-bit characters.
    __int128 lo = 0, hi = 0;
    bool bytes = false;
    std::vector<entry> (*entries)(const kinds&);
};

template <class T>
constexpr __int128 lowest() { return __int128(std::numeric_limits<T>::min()); }
template <class T>
constexpr __int128 highest() { return __int128(std::numeric_limits<T>::max()); }

inline const std::vector<member>& members()
{
    static const std::vector<member> all = {
        {"b", member_kind::integer, 0, 1, false, [](const kinds& k) { return std::vector<entry>{__int128(k.b)}; }},
        {"c", member_kind::integer, 0, 255, true,
         [](const kinds& k) { return std::vector<entry>{__int128(static_cast<unsigned char>(k.c))}; }},
        {"uc", member_kind::integer, 0, 255, true, [](const kinds& k) { return std::vector<entry>{__int128(k.uc)}; }},
        {"sc", member_kind::integer, -128, 127, false,
         [](const kinds& k) { return std::vector<entry>{__int128(k.sc)}; }},
        {"wc", member_kind::integer, lowest<wchar_t>(), highest<wchar_t>(), false,
         [](const kinds& k) { return std::vector<entry>{__int128(k.wc)}; }},
        {"s16", member_kind::integer, lowest<short>(), highest<short>(), false,
         [](const kinds& k) { return std::vector<entry>{__int128(k.s16)}; }},
        {"u16", member_kind::integer, 0, highest<unsigned short>(), false,
         [](const kinds& k) { return std::vector<entry>{__int128(k.u16)}; }},
        {"s32", member_kind::integer, lowest<int>(), highest<int>(), false,
         [](const kinds& k) { return std::vector<entry>{__int128(k.s32)}; }},
        {"u32", member_kind::integer, 0, highest<unsigned>(), false,
         [](const kinds& k) { return std::vector<entry>{__int128(k.u32)}; }},
        {"s64", member_kind::integer, lowest<long long>(), highest<long long>(), false,
         [](const kinds& k) { return std::vector<entry>{__int128(k.s64)}; }},
        {"u64", member_kind::integer, 0, highest<unsigned long long>(), false,
         [](const kinds& k) { return std::vector<entry>{__int128(k.u64)}; }},
        {"f32", member_kind::floating, 0, 0, false, [](const kinds& k) { return std::vector<entry>{k.f32}; }},
        {"f64", member_kind::floating, 0, 0, false, [](const kinds& k) { return std::vector<entry>{k.f64}; }},
        {"f80", member_kind::floating, 0, 0, false, [](const kinds& k) { return std::vector<entry>{k.f80}; }},
        {"text", member_kind::text, 0, 0, false, [](const kinds& k) { return std::vector<entry>{k.text}; }},
        {"oid", member_kind::id, 0, 0, false,
         [](const kinds& k) { return std::vector<entry>{std::uint64_t(static_cast<std::uint64_t>(k.oid.value()))}; }},
        {"bytes", member_kind::integer, 0, 255, true,
         [](const kinds& k) {
             std::vector<entry> out;
             for (unsigned char v : k.bytes)
                 out.emplace_back(__int128(v));
             return out;
         }},
        {"shorts", member_kind::integer, lowest<short>(), highest<short>(), false,
         [](const kinds& k) {
             std::vector<entry> out;
             for (short v : k.shorts)
                 out.emplace_back(__int128(v));
             return out;
         }},
        {"reals", member_kind::floating, 0, 0, false,
         [](const kinds& k) {
             std::vector<entry> out;
             for (double v : k.reals)
                 out.emplace_back(v);
             return out;
         }},
        {"texts", member_kind::text, 0, 0, false,
         [](const kinds& k) {
             std::vector<entry> out;
             for (const std::string& v : k.texts)
                 out.emplace_back(v);
             return out;
         }},
        {"tag.word", member_kind::text, 0, 0, false, [](const kinds& k) { return std::vector<entry>{k.tag.word}; }},
        {"tag.level", member_kind::integer, lowest<short>(), highest<short>(), false,
         [](const kinds& k) { return std::vector<entry>{__int128(k.tag.level)}; }},
        {"oids", member_kind::id, 0, 0, false,
         [](const kinds& k) {
             std::vector<entry> out;
             for (const obj_id& v : k.oids)
                 out.emplace_back(std::uint64_t(v.value()));
             return out;
         }},
    };
    return all;
}

inline const member& member_named(const std::string& name)
{
    for (const member& m : members())
        if (name == m.name)
            return m;
    throw std::logic_error("no member " + name);
}

// ---- literals ----

// A literal of query text, with what its generator made it mean.
struct literal {
    enum form_t { number_token, quoted, boolean, count } form = number_token;
    // As the query writes it.
    std::string written;
    // The text it stands for: the number's digits, the quoted text.
    std::string text;
    // As a number, when it is one: exact (floor and whether a fraction
    // follows), or a number only a floating member reads (exact_known false).
    enum number_t { none, finite, nan, plus_infinity, minus_infinity } number = none;
    bool exact_known = true;
    __int128 floor = 0;
    bool fraction = false;
    // A count: the operand of its comparison it counts, or -1 for all the
    // objects of the class.
    int counted = -1;

    bool character() const { return form == quoted && text.size() == 1; }
};

// ---- the filter ----

using id_set = std::set<obj_id>;
using objects = std::map<obj_id, kinds>;

// The ordering of the rules, negative, 0 or positive.
inline int sign(__int128 d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// Floating values: NaN after every number and equal to NaN; -0 equals 0.
template <class F>
int floating_order(F a, F b)
{
    if (std::isnan(a) || std::isnan(b))
        return int(std::isnan(a)) - int(std::isnan(b));
    return int(a > b) - int(a < b);
}

// Texts: the first byte where they differ decides, each byte a signed
// number from -128 to 127; where one text begins the other, the shorter
// comes first.
inline int text_order(const std::string& a, const std::string& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int x = static_cast<signed char>(a[i]);
        const int y = static_cast<signed char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return sign(__int128(a.size()) - __int128(b.size()));
}

// The text without blanks around it.
inline std::string trimmed(const std::string& t)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t a = 0, b = t.size();
    while (a < b && blank(t[a]))
        ++a;
    while (b > a && blank(t[b - 1]))
        --b;
    return t.substr(a, b - a);
}

// The literal as a floating member of type F reads it: the C library's
// reading of its text, rounded once.
template <class F>
std::optional<F> floating_of(const literal& l, std::uint64_t counted)
{
    if (l.form == literal::boolean)
        return F(l.text == "true" ? 1 : 0);
    if (l.form == literal::count)
        return F(counted);
    if (l.number == literal::none)
        return std::nullopt;
    const std::string t = trimmed(l.text);
    char* end = nullptr;
    F v;
    if constexpr (std::is_same_v<F, float>)
        v = std::strtof(t.c_str(), &end);
    else if constexpr (std::is_same_v<F, double>)
        v = std::strtod(t.c_str(), &end);
    else
        v = std::strtold(t.c_str(), &end);
    return v;
}

// The literal as an integer member reads it; order(v) is the sign of v
// minus the literal.
struct integer_value {
    literal::number_t number = literal::finite;
    __int128 floor = 0;
    bool fraction = false;

    int order(__int128 v) const
    {
        switch (number) {
        case literal::nan:
        case literal::plus_infinity:
            return -1;
        case literal::minus_infinity:
            return 1;
        default:
            if (fraction)
                return v <= floor ? -1 : 1;
            return sign(v - floor);
        }
    }
};

inline std::optional<integer_value> integer_of(const literal& l, const member& m, std::uint64_t counted)
{
    if (l.form == literal::boolean)
        return integer_value{literal::finite, l.text == "true" ? 1 : 0, false};
    if (l.form == literal::count)
        return integer_value{literal::finite, __int128(counted), false};
    if (m.bytes && l.character())
        return integer_value{literal::finite, static_cast<unsigned char>(l.text[0]), false};
    if (l.number == literal::none || !l.exact_known)
        return std::nullopt;
    return integer_value{l.number, l.floor, l.fraction};
}

// Up to 16 hexadecimal digits, "0x" before them allowed.
inline std::optional<std::uint64_t> id_of(const literal& l)
{
    if (l.form == literal::boolean || l.form == literal::count)
        return std::nullopt;
    std::string t = trimmed(l.text);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t.erase(0, 2);
    if (t.empty() || t.size() > 16 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        return std::nullopt;
    return std::stoull(t, nullptr, 16);
}

enum class cmp { eq, neq, lt, gt, lte, gte };
inline const char* const cmp_words[] = {"eq", "neq", "lt", "gt", "lte", "gte"};

inline bool holds(int order, cmp op)
{
    switch (op) {
    case cmp::eq:
        return order == 0;
    case cmp::neq:
        return order != 0;
    case cmp::lt:
        return order < 0;
    case cmp::gt:
        return order > 0;
    case cmp::lte:
        return order <= 0;
    case cmp::gte:
        return order >= 0;
    }
    return false;
}

// Raised by the filter where the server must refuse the query.
struct refused {};

// Whether some entry of the member stands in the relation to the literal.
inline bool compares(const kinds& o, const member& m, cmp op, const literal& l, std::uint64_t counted)
{
    const std::vector<entry> entries = m.entries(o);
    switch (m.kind) {
    case member_kind::integer: {
        const auto v = integer_of(l, m, counted);
        if (!v)
            throw refused{};
        for (const entry& e : entries)
            if (holds(v->order(std::get<__int128>(e)), op))
                return true;
        return false;
    }
    case member_kind::floating: {
        for (const entry& e : entries) {
            const bool yes = std::visit(
                [&]<class E>(const E& x) -> bool {
                    if constexpr (std::is_floating_point_v<E>) {
                        const auto k = floating_of<E>(l, counted);
                        if (!k)
                            throw refused{};
                        return holds(floating_order(x, *k), op);
                    } else {
                        return false;
                    }
                },
                e);
            if (yes)
                return true;
        }
        // A refusal does not wait for an entry.
        if (entries.empty() && !floating_of<double>(l, counted))
            throw refused{};
        return false;
    }
    case member_kind::text: {
        if (l.form == literal::boolean || l.form == literal::count)
            throw refused{};
        for (const entry& e : entries)
            if (holds(text_order(std::get<std::string>(e), l.text), op))
                return true;
        return false;
    }
    case member_kind::id: {
        const auto id = id_of(l);
        if (!id)
            throw refused{};
        for (const entry& e : entries) {
            const std::uint64_t x = std::get<std::uint64_t>(e);
            if (holds(x < *id ? -1 : (x > *id ? 1 : 0), op))
                return true;
        }
        return false;
    }
    }
    return false;
}

// ---- queries ----

// A set expression of query text with its meaning.
struct set_query {
    enum kind_t { compare, match, in_seq, membership, set_op, nested_select, all } kind = compare;
    std::string text;
    std::string field;
    cmp op = cmp::eq;
    std::vector<literal> values;
    std::string pattern;
    // membership: in, any_in (any true), not_in, noitemsin, all_in.
    std::string word;
    // The operands of a membership test, set operation or nested select,
    // and the sets the counts among the values count.
    std::vector<set_query> operands;
};

// The ids the set selects among the objects; refused raised where the
// server must refuse.
inline id_set evaluate(const set_query& q, const objects& all);

inline std::uint64_t counted_by(const literal& l, const objects& all, const std::vector<set_query>& counts)
{
    if (l.form != literal::count)
        return 0;
    if (l.counted < 0)
        return all.size();
    return evaluate(counts[std::size_t(l.counted)], all).size();
}

inline id_set evaluate(const set_query& q, const objects& all)
{
    id_set out;
    switch (q.kind) {
    case set_query::all:
        for (const auto& [id, o] : all)
            out.insert(id);
        break;
    case set_query::nested_select:
        return evaluate(q.operands.front(), all);
    case set_query::compare:
    case set_query::in_seq: {
        const member& m = member_named(q.field);
        // Every literal is converted before anything is compared.
        std::vector<std::uint64_t> counted;
        for (const literal& l : q.values)
            counted.push_back(counted_by(l, all, q.operands));
        for (const auto& [id, o] : all)
            for (std::size_t i = 0; i < q.values.size(); ++i)
                if (compares(o, m, q.kind == set_query::in_seq ? cmp::eq : q.op, q.values[i], counted[i])) {
                    out.insert(id);
                    break;
                }
        // A refused literal refuses whatever the objects hold.
        kinds probe;
        for (std::size_t i = 0; i < q.values.size(); ++i)
            compares(probe, m, cmp::eq, q.values[i], counted[i]);
        break;
    }
    case set_query::match: {
        const member& m = member_named(q.field);
        if (m.kind != member_kind::text)
            break;
        const std::regex pattern(q.pattern, std::regex::ECMAScript);
        for (const auto& [id, o] : all)
            for (const entry& e : m.entries(o))
                if (std::regex_match(std::get<std::string>(e), pattern)) {
                    out.insert(id);
                    break;
                }
        break;
    }
    case set_query::membership: {
        const member& m = member_named(q.field);
        const id_set listed = evaluate(q.operands.front(), all);
        const bool any = q.word == "in" || q.word == "any_in";
        const bool none = q.word == "not_in" || q.word == "noitemsin";
        for (const auto& [id, o] : all) {
            const std::vector<entry> entries = m.entries(o);
            if (m.kind != member_kind::id) {
                // An entry that is no id is none of the listed ones.
                if (none && !entries.empty())
                    out.insert(id);
                continue;
            }
            std::set<std::uint64_t> held;
            for (const entry& e : entries)
                held.insert(std::get<std::uint64_t>(e));
            std::size_t in = 0, outside = 0;
            for (std::uint64_t h : held)
                (listed.count(obj_id(h)) ? in : outside)++;
            if ((any && in > 0) || (none && outside > 0) || (!any && !none && !listed.empty() && in == listed.size()))
                out.insert(id);
        }
        break;
    }
    case set_query::set_op: {
        const id_set a = evaluate(q.operands[0], all);
        const id_set b = evaluate(q.operands[1], all);
        if (q.word == "set_union") {
            out = a;
            out.insert(b.begin(), b.end());
        } else if (q.word == "set_isect") {
            std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
        } else {
            // set_diff(a, b): b without a.
            std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::inserter(out, out.end()));
        }
        break;
    }
    }
    return out;
}

} // namespace querymodel
