/*
 * Builds each query twice in step: as the text a server reads and as a set_query tree that
 * evaluate() in query_model.h can run over held objects. set() draws a shape, for_member() hands
 * the member's kind to a literal builder, and that builder usually starts from an entry some
 * stored object holds, so comparisons land on or right beside real values. Subqueries go into the
 * operands of the query that uses them and their text is spliced into its own. The draws come from
 * one engine, so output depends on the seed and on the exact order of calls.
 */
#pragma once
// Random objects of querymodel::kinds and random query texts over them, from
// a seed: values at the edges of every member's type (least, greatest, 0,
// -0, NaN and the infinities, empty texts, texts about the 16 bytes of a
// text key, UTF-8 and bytes of 0x80 and above after shared beginnings,
// NULs inside texts, 8-bit values above 127), and literals on both sides
// of the values and of the types' ranges (beginnings of stored texts and
// their continuations among them), written
// in each form the language has (numbers, quoted numbers, characters,
// texts, true and false, counts, ids in hexadecimal).

#include <cstdio>
#include <random>

#include "client/tests/query_model.h"

namespace querymodel {

// An object and the objects its ids refer to, as positions among the
// objects (resolved to ids once they are stored).
struct planned {
    // The oid in here is 0 or an arbitrary number until the storing code overwrites it for an
    // object that refers to another.
    kinds values;
    // Position of the object that oid is to name, or -1 when the drawn oid stays as it is.
    int refers = -1;
    std::vector<int> refers_all;
};

// A literal carries its meaning (number, floor, fraction or counted) beside its spelling (form,
// text, written). A builder must keep the two in agreement, or the filter would judge a different
// query from the one that is sent.
class generator {
public:
    explicit generator(std::uint64_t seed) : _r(seed) {}

    // Gives 0 to n - 1, and n must be at least 1 because the distribution needs a non-empty range.
    // Callers check for empty containers first, or pass size + 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_r); }
    bool one_in(int n) { return pick(n) == 0; }

    template <class T>
    T integer()
    {
        using L = std::numeric_limits<T>;
        // 128 bits hold the limits of signed and unsigned 64-bit types alike, and also the -1 that
        // an unsigned T has to turn down below.
        const __int128 edges[] = {__int128(L::min()), __int128(L::min()) + 1, -1, 0, 1, 127, 128, 255, 256,
                                  __int128(L::max()) - 1, __int128(L::max())};
        // A quarter of the draws are edges, a quarter are small numbers and half are spread over
        // the whole type.
        switch (pick(4)) {
        case 0: {
            const __int128 e = edges[pick(std::size(edges))];
            if (e >= __int128(L::min()) && e <= __int128(L::max()))
                return static_cast<T>(e);
            // An edge outside T becomes 0, such as 255 for a signed char or -1 for an unsigned
            // type, instead of wrapping into some other value.
            return T(0);
        }
        case 1:
            // The shift by 3 turns -3..3 into 0..6 for unsigned types, so small values stay small
            // and do not wrap to the top of the range.
            return static_cast<T>(std::uniform_int_distribution<long long>(-3, 3)(_r) +
                                  (std::is_signed_v<T> ? 0 : 3));
        default: {
            // Draws 64 bits and keeps the low ones that fit in T, which leaves every value of a
            // narrower type equally likely.
            std::uniform_int_distribution<std::uint64_t> any;
            return static_cast<T>(any(_r));
        }
        }
    }

    template <class F>
    F floating()
    {
        using L = std::numeric_limits<F>;
        // L::min() is the least positive normal number, while L::lowest() is the most negative
        // one. 16777217 is 2^24 + 1, which a float rounds to 16777216 and a double holds exactly,
        // so the two widths differ on it.
        const F edges[] = {F(0),        -F(0),      L::quiet_NaN(), L::infinity(), -L::infinity(), L::max(),
                           L::lowest(), L::min(),   L::denorm_min(), F(0.1),       F(-2.5),        F(1e-30),
                           F(16777217), F(1) / 3};
        switch (pick(3)) {
        case 0:
            return edges[pick(std::size(edges))];
        case 1:
            // Quarters from -5 to 5, which binary floating types hold exactly. The range is small
            // enough for equal values to turn up in several objects.
            return F(pick(41) - 20) / 4;
        default:
            return static_cast<F>(std::uniform_real_distribution<double>(-1e6, 1e6)(_r));
        }
    }

    std::string text()
    {
        // The NUL needs the counted constructor, since a literal "\0" would give an empty string.
        // The lone \xff and \x80 make texts that are not valid UTF-8.
        static const std::string pieces[] = {"",   "a",    "b",  "x",  " ",  "\xc3\xa9", "\xff",
                                             "\x80", "Z", "12", "\x7f", std::string(1, '\0')};
        // "shared prefix of" is exactly 16 bytes long, so texts built on the longer prefixes agree
        // in their first 16 bytes and differ only after them. The empty prefix stands twice to
        // make unprefixed texts more common.
        static const std::string prefixes[] = {"", "", "shared prefix of", "shared prefix of sixteen",
                                               "shared prefix of sixteen!", "\xc3\xa9t\xc3\xa9"};
        std::string t = prefixes[pick(std::size(prefixes))];
        for (int n = pick(6); n > 0; --n)
            t += pieces[pick(std::size(pieces))];
        return t;
    }

    planned object(int count)
    {
        // The count is the number of objects in the plan, and 0 asks for values without
        // references, as when a stored object gets new values but keeps its ids.
        planned p;
        kinds& k = p.values;
        k.b = one_in(2);
        // Drawn as unsigned char so that all 256 byte values occur whether or not plain char is
        // signed.
        k.c = static_cast<char>(integer<unsigned char>());
        k.uc = integer<unsigned char>();
        k.sc = integer<signed char>();
        k.wc = static_cast<wchar_t>(integer<std::int32_t>());
        k.s16 = integer<short>();
        k.u16 = integer<unsigned short>();
        k.s32 = integer<int>();
        k.u32 = integer<unsigned>();
        k.s64 = integer<long long>();
        k.u64 = integer<unsigned long long>();
        k.f32 = floating<float>();
        k.f64 = floating<double>();
        k.f80 = floating<long double>();
        k.text = text();
        // Two in three objects start with id 0; the others get a number that need not belong to
        // any object.
        k.oid = obj_id(one_in(3) ? integer<std::uint64_t>() : 0);
        k.tag.word = text();
        k.tag.level = integer<short>();
        // Adds 0 to 3 entries to each of the four containers, so empty ones occur and all four
        // have the same length.
        for (int n = pick(4); n > 0; --n) {
            k.bytes.push_back(integer<unsigned char>());
            k.shorts.push_back(integer<short>());
            k.reals.push_back(floating<double>());
            k.texts.push_back(text());
        }
        // The position may be the object's own, so an object can refer to itself. The list below
        // may also name one object twice.
        if (count > 0 && one_in(2))
            p.refers = pick(count);
        for (int n = count > 0 ? pick(3) : 0; n > 0; --n)
            p.refers_all.push_back(pick(count));
        return p;
    }

    // ---- literals ----

    static std::string quoted(const std::string& t, char quote = '\'')
    {
        // Quotes and the backslash take a backslash before them; every
        // other byte stands for itself.
        std::string written(1, quote);
        for (const char c : t) {
            // Both kinds of quote are escaped whichever one encloses the text, so it's becomes
            // 'it\'s' or "it\'s".
            if (c == '\'' || c == '"' || c == '\\')
                written += '\\';
            written += c;
        }
        return written + quote;
    }

    static std::string digits(__int128 v)
    {
        // The loop below writes nothing for 0, so it is handled here.
        if (v == 0)
            return "0";
        const bool negative = v < 0;
        std::string s;
        // Negating as unsigned keeps the least __int128 from overflowing. For -128, u is 128 and
        // the digits go in front one by one as 8, 28, 128 before the sign is added.
        for (unsigned __int128 u = negative ? -static_cast<unsigned __int128>(v) : v; u > 0; u /= 10)
            s.insert(s.begin(), char('0' + int(u % 10)));
        return negative ? "-" + s : s;
    }

    // A number floor + (fraction ? a part of one : 0), in one of its
    // written forms.
    literal number(__int128 floor, bool fraction)
    {
        literal l;
        l.number = literal::finite;
        l.floor = floor;
        l.fraction = fraction;
        if (!fraction) {
            // A whole number may also be spelled with a zero fraction or leading zeros, as 7.000
            // or 007, without changing its value. Leading zeros are kept from negative numbers,
            // where they would come before the sign.
            l.text = digits(floor);
            if (one_in(6))
                l.text += ".000";
            else if (one_in(6) && floor >= 0)
                l.text = "00" + l.text;
        } else {
            // floor + 0.5, or floor + 0.999...; written from its magnitude.
            const bool half = one_in(2);
            // The small part lies far below the precision of a double or long double, so a reader
            // that goes through either would round the number to the whole floor.
            const char* part = half ? ".5" : ".0000000000000000000000001";
            const char* complement = half ? ".5" : ".9999999999999999999999999";
            // The floor rounds toward minus infinity, so a negative number is written from floor +
            // 1 with the complement of the part. Floor -3 gives -2.5 or -2.999..., and floor -1
            // gives -0.5 or -0.999..., all above their floor.
            l.text = floor >= 0 ? digits(floor) + part : "-" + digits(-(floor + 1)) + complement;
        }
        write(l);
        return l;
    }

    // Written as a number token or quoted (a quoted text of one character
    // being a character).
    void write(literal& l)
    {
        // Exponent forms such as 1e-30 and the words nan and inf do not qualify as tokens, so they
        // are always quoted.
        const bool token = l.number == literal::finite && l.text.find_first_of("eE") == std::string::npos &&
                           !l.text.empty() && l.text.find_first_not_of("-.0123456789") == std::string::npos;
        // A quarter of the plain numbers are quoted all the same, so both spellings are used for
        // the same values.
        if (token && !one_in(4)) {
            l.form = literal::number_token;
            l.written = l.text;
        } else {
            l.form = literal::quoted;
            l.written = quoted(l.text, one_in(2) ? '\'' : '"');
        }
    }

    literal word(const std::string& t)
    {
        // Sets no numeric meaning. A caller whose text also reads as a number, such as a digit
        // character, fills that in afterwards.
        literal l;
        l.form = literal::quoted;
        l.text = t;
        l.written = quoted(t);
        return l;
    }

    literal special(literal::number_t n)
    {
        literal l;
        l.number = n;
        // Anything but nan and plus_infinity is written as -inf. Callers cast 2 to 4 to number_t
        // to get here, so those values must remain the three non-finite kinds.
        l.text = n == literal::nan ? "nan" : (n == literal::plus_infinity ? "inf" : "-inf");
        l.form = literal::quoted;
        l.written = quoted(l.text);
        return l;
    }

    literal boolean()
    {
        literal l;
        l.form = literal::boolean;
        l.text = one_in(2) ? "true" : "false";
        l.written = l.text;
        return l;
    }

    // A count of the class, of all its objects or of a set (added to the
    // operands of the comparison it stands in).
    literal count(const objects& all, std::vector<set_query>& operands, int depth)
    {
        literal l;
        l.form = literal::count;
        // The depth limit ends the recursion between set() and count(): from depth 2 on, only the
        // count of all objects is written.
        if (depth < 2 && one_in(2)) {
            operands.push_back(set(all, depth + 1, false));
            // An index, unlike a pointer, stays right when the operands grow or the query is
            // copied.
            l.counted = int(operands.size()) - 1;
            l.written = "count<" + class_name + ">(" + operands.back().text + ")";
        } else {
            // Adds no operand and leaves counted at its default, which stands for all objects of
            // the class.
            l.written = "count<" + class_name + ">()";
        }
        return l;
    }

    // A number of a floating type in its shortest form, which reads back as
    // the value; a number only floating members take exactly.
    template <class F>
    literal floating_literal(F v)
    {
        if (std::isnan(v))
            return special(literal::nan);
        if (std::isinf(v))
            return special(v > 0 ? literal::plus_infinity : literal::minus_infinity);
        literal l;
        l.number = literal::finite;
        // Says that floor and fraction are not filled in, so the value has to be taken from the
        // text.
        l.exact_known = false;
        if constexpr (std::is_same_v<F, long double>) {
            char buffer[64];
            // 21 significant digits are enough for an 80-bit long double to read back as the same
            // value; fmt finds the shortest such form for float and double.
            std::snprintf(buffer, sizeof buffer, "%.21Lg", v);
            l.text = buffer;
        } else {
            l.text = fmt::format("{}", v);
        }
        write(l);
        return l;
    }

    // One entry of some object's member, when any holds one.
    std::optional<entry> some_entry(const member& m, const objects& all)
    {
        // Gives nothing when there are no objects or the chosen object's container is empty;
        // callers then fall back to 0 or to a fresh text.
        if (all.empty())
            return std::nullopt;
        auto it = all.begin();
        std::advance(it, pick(int(all.size())));
        const std::vector<entry> e = m.entries(it->second);
        if (e.empty())
            return std::nullopt;
        return e[std::size_t(pick(int(e.size())))];
    }

    literal for_integer(const member& m, const objects& all, std::vector<set_query>& operands, int depth)
    {
        const auto near = some_entry(m, all);
        // std::get throws if the entry holds another type, so this builder must only be given
        // integer members. The text and id builders depend on their kinds in the same way.
        const __int128 v = near ? std::get<__int128>(*near) : 0;
        switch (pick(12)) {
        case 0:
            // One or two below the member's least value. The next case gives its greatest value or
            // one above, so a range of 0 to 255 yields -2, -1, 255 and 256.
            return number(m.lo - 1 - pick(2), false);
        case 1:
            return number(m.hi + pick(2), false);
        case 2:
            return number(m.lo, false);
        case 3:
            // Strictly between v and v + 1, and the next case strictly between v - 1 and v. No
            // integer equals such a literal, yet the order around v still matters.
            return number(v, true);
        case 4:
            return number(v - 1, true);
        case 5:
            // 2^99 exceeds every 64-bit type but still fits the __int128 that carries the floor.
            return one_in(2) ? special(literal::number_t(2 + pick(3))) : number(__int128(1) << 99, false);
        case 6:
            return one_in(3) ? count(all, operands, depth) : boolean();
        case 7: {
            // A character: any byte, digits among them.
            const char c = one_in(3) ? char('0' + pick(10)) : static_cast<char>(pick(256));
            literal l = word(std::string(1, c));
            // A digit character also gets its value as a number, so '7' carries both the text 7
            // and the floor 7.
            if (c >= '0' && c <= '9') {
                l.number = literal::finite;
                l.floor = c - '0';
            }
            return l;
        }
        case 8:
            return word(one_in(2) ? "xy" : "");
        default:
            // The stored value itself or a direct neighbour, where a wrong strict or inclusive
            // comparison shows.
            return number(v + pick(3) - 1, false);
        }
    }

    literal for_floating(const member& m, const objects& all, std::vector<set_query>& operands, int depth)
    {
        const auto near = some_entry(m, all);
        switch (pick(8)) {
        case 0:
            return number(pick(9) - 4, one_in(2));
        case 1:
            return one_in(2) ? count(all, operands, depth) : boolean();
        case 2:
            return one_in(3) ? word("xy") : special(literal::number_t(2 + pick(3)));
        default:
            break;
        }
        if (!near)
            return number(0, false);
        // The entry is a variant, so the visitor has to compile for each type it can hold; those
        // that are not floating give 0.
        return std::visit(
            [&]<class E>(const E& x) -> literal {
                if constexpr (std::is_floating_point_v<E>) {
                    E y = x;
                    // One time in three the value moves to the adjacent number of its own type,
                    // which a comparison in a narrower type could not tell apart. Past the
                    // greatest value this gives infinity, and NaN stays NaN; floating_literal()
                    // takes both.
                    if (one_in(3))
                        y = std::nextafter(x, one_in(2) ? std::numeric_limits<E>::infinity()
                                                        : -std::numeric_limits<E>::infinity());
                    return floating_literal(y);
                } else {
                    return number(0, false);
                }
            },
            *near);
    }

    literal for_text(const member& m, const objects& all, std::vector<set_query>& operands, int depth)
    {
        const auto near = some_entry(m, all);
        std::string t = near ? std::get<std::string>(*near) : text();
        switch (pick(13)) {
        case 0:
            return word(text());
        case 1:
            // About the 16 bytes of a key.
            t.resize(std::min<std::size_t>(t.size(), 15 + std::size_t(pick(3))));
            return word(t);
        case 2:
            // With \x01 added, the literal sorts just after the stored text and has it as a
            // beginning.
            return word(t + (one_in(2) ? "" : "\x01"));
        case 10:
            // A beginning of a stored text, the empty one among them.
            t.resize(std::size_t(pick(int(t.size()) + 1)));
            return word(t);
        case 11:
            // The added byte is above 0x7f, so it sorts after ASCII only if bytes compare as
            // unsigned. It is also incomplete as UTF-8.
            return word(one_in(2) ? std::string() : t + (one_in(2) ? "\x80" : "\xc3"));
        case 12:
            // The NUL comes from a counted string because appending a literal "\0" would add
            // nothing. A comparison that stops at the NUL would take this for t.
            return word(t + std::string(1, '\0') + (one_in(2) ? "" : "a"));
        case 3:
            return word(std::string(1, one_in(2) ? 'a' : '\xc3'));
        case 4: {
            // A number against a text member: its digits as written.
            literal l = number(pick(20), false);
            // number() may have chosen quotes, so the token form is put back. Its text can be 007
            // or 7.000, and against a text member that spelling counts, not the value.
            l.form = literal::number_token;
            l.written = l.text;
            return l;
        }
        case 5:
            return one_in(2) ? boolean() : count(all, operands, depth);
        default:
            return word(t);
        }
    }

    literal for_id(const member& m, const objects& all)
    {
        const auto near = some_entry(m, all);
        std::uint64_t id = near ? std::get<std::uint64_t>(*near) : 0;
        // Now and then takes the id of a stored object, so that ids which really exist are asked
        // for even where the member holds 0.
        if (one_in(4) && !all.empty()) {
            auto it = all.begin();
            std::advance(it, pick(int(all.size())));
            id = it->first.value();
        }
        std::string hex = static_cast<std::string>(obj_id(id));
        switch (pick(9)) {
        case 0:
            // Strips leading zeros but leaves at least one digit: 00ff becomes ff, while for 0000
            // the search finds nothing and the minimum with size - 1 keeps a single 0.
            hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size() - 1));
            break;
        case 1:
            hex = "0x" + hex;
            break;
        case 2:
            // A digit in front makes the number larger than the id it came from.
            hex = "1" + hex;
            break;
        case 3:
            return word("xyz");
        case 4:
            return boolean();
        case 5: {
            // Digits without quotes: hexadecimal too.
            literal l;
            l.form = literal::number_token;
            // Decimal digits are produced but read as hexadecimal, so 42 names the id 66.
            l.text = std::to_string(pick(100));
            l.written = l.text;
            return l;
        }
        default:
            break;
        }
        return word(hex);
    }

    literal for_member(const member& m, const objects& all, std::vector<set_query>& operands, int depth)
    {
        switch (m.kind) {
        case member_kind::integer:
            return for_integer(m, all, operands, depth);
        case member_kind::floating:
            return for_floating(m, all, operands, depth);
        case member_kind::text:
            return for_text(m, all, operands, depth);
        case member_kind::id:
            return for_id(m, all);
        }
        return number(0, false);
    }

    // ---- sets ----

    const member& some_member() { return members()[std::size_t(pick(int(members().size())))]; }

    set_query nested(const objects& all, int depth)
    {
        set_query q;
        q.kind = set_query::nested_select;
        // One time in three selects every object, which needs no operand.
        if (one_in(3)) {
            q.kind = set_query::all;
            q.text = "select<" + class_name + ">()";
            return q;
        }
        q.operands.push_back(set(all, depth + 1, false));
        q.text = "select<" + class_name + ">(" + q.operands.back().text + ")";
        return q;
    }

    // A set expression; a nested select only where a set operation or a
    // membership test takes an operand (never_nested at the top).
    set_query set(const objects& all, int depth, bool may_nest)
    {
        set_query q;
        // From depth 2 on only shapes 0 to 9 remain (comparison, in_seq and match), none of which
        // recurses into another set, so every query ends. Above that, memberships and set
        // operations take 3 of 16 each when no nesting is allowed.
        const int shape = depth >= 2 ? pick(10) : pick(16);
        // Where nesting is not allowed, shape 15 falls through to the set operations at the end.
        if (may_nest && shape == 15)
            return nested(all, depth);
        if (shape < 7) {
            const member& m = some_member();
            q.kind = set_query::compare;
            q.field = m.name;
            // Relies on cmp having its six operators at 0 to 5, in the order of cmp_words.
            q.op = cmp(pick(6));
            // Passes the query's own operands, so a count literal can add the set it counts there
            // and refer to it by index.
            q.values.push_back(for_member(m, all, q.operands, depth));
            q.text = fmt::format("{}({}, {})", cmp_words[int(q.op)], q.field, q.values.front().written);
        } else if (shape < 9) {
            const member& m = some_member();
            q.kind = set_query::in_seq;
            q.field = m.name;
            std::string list;
            for (int n = 1 + pick(4); n > 0; --n) {
                // Counts are no literals of a set.
                literal l = for_member(m, all, q.operands, 9);
                if (l.form == literal::count)
                    continue;
                list += (list.empty() ? "" : ", ") + l.written;
                q.values.push_back(l);
            }
            // If every draw was a count the list is still empty, so a 0 goes in to keep at least
            // one value.
            if (q.values.empty()) {
                q.values.push_back(number(0, false));
                list = q.values.back().written;
            }
            q.text = fmt::format("in_seq({}, {{{}}})", q.field, list);
        } else if (shape == 9) {
            static const char* const patterns[] = {".*",     "a.*",        "",    "[ab ]*", "shared prefix of sixteen.*",
                                                   ".{17,}", "\xc3\xa9.*", "x|y", "12.*",   "a"};
            q.kind = set_query::match;
            // Mostly the text members, but one time in four any member at all, so matching is also
            // tried on kinds that hold no text.
            q.field = one_in(4) ? some_member().name : (one_in(2) ? "text" : "texts");
            q.pattern = patterns[pick(std::size(patterns))];
            q.text = fmt::format("match({}, {})", q.field, generator::quoted(q.pattern));
        } else if (shape < 13) {
            static const char* const words[] = {"in", "any_in", "not_in", "noitemsin", "all_in"};
            q.kind = set_query::membership;
            q.word = words[pick(std::size(words))];
            q.field = one_in(4) ? some_member().name : (one_in(2) ? "oid" : "oids");
            // The operand comes either as a bare set expression or wrapped in a select, so both
            // spellings are asked.
            q.operands.push_back(one_in(3) ? set(all, depth + 1, false) : nested(all, depth));
            q.text = fmt::format("{}({}, {})", q.word, q.field, q.operands.back().text);
        } else {
            static const char* const words[] = {"set_union", "set_isect", "set_diff"};
            q.kind = set_query::set_op;
            q.word = words[pick(std::size(words))];
            // Two statements fix the order of the draws. As arguments of one call they could be
            // evaluated in either order, and a seed would not repeat across compilers.
            q.operands.push_back(set(all, depth + 1, true));
            q.operands.push_back(set(all, depth + 1, true));
            q.text = fmt::format("{}({}, {})", q.word, q.operands[0].text, q.operands[1].text);
        }
        return q;
    }

private:
    // Every draw advances this engine, so adding, removing or moving one changes everything
    // generated after it for the same seed. The standard distributions may also differ between
    // libraries, so a seed repeats reliably only with the same one.
    std::mt19937_64 _r;
};

} // namespace querymodel
