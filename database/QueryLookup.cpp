#include "database/QueryLookup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <type_traits>

#include <fmt/format.h>

#include "query/SequenceType.h"
#include "index/FIxExtract.h"
#include "index/FIxKeyCast.h"
#include "index/FIxSet.h"
#include "index/FieldIndex.h"
#include "index/IndexHost.h"
#include "index/TypeIndex.h"
#include "store/object_tx_details.h"
#include "server/types/DBSession.h"

namespace trel {

int query_text_compare(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<signed char>(a[i]);
        const auto y = static_cast<signed char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One begins the other: the shorter first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

lookup_turns::lookup_turns(TypeIndex& index, IndexHost& host, DBSession& session, bool may_yield)
    : _index(index), _host(host), _session(session), _may_yield(may_yield)
{
    _lock.emplace(_index, _host, _session);
    _changes = _index.changes();
    _since = std::chrono::steady_clock::now();
}

void lookup_turns::turn()
{
    _count = 0;
    _session.check_cancel_flag();
    if (!_may_yield || !_lock)
        return;
    if (std::chrono::steady_clock::now() - _since < hold_time)
        return;
    _lock.reset();
    ++_turns;
    std::this_thread::sleep_for(turn_time);
    _lock.emplace(_index, _host, _session);
    _since = std::chrono::steady_clock::now();
    if (_index.changes() != _changes)
        throw lookup_changed{};
}

namespace {

using out_t = FIxSetBase::id_output;

template <class It>
void append(It it, const It& last, out_t& out, lookup_turns& turns)
{
    for (; !(it == last); ++it) {
        // A position past the end of the tree: the range was empty.
        if (!it.block())
            break;
        *out++ = it->second;
        turns.point();
    }
}

// Calls f(std::type_identity<K>{}, tree) with the typed tree of the field
// index's set; nothing without a set or tree.
template <class F>
void with_tree(const FieldIndex& index, F&& f)
{
    FIxSetBase* base = index.set();
    if (!base)
        return;
    bool done = false;
    for_each_fix_key([&]<class K>() {
        if (done)
            return;
        if (auto* set = dynamic_cast<FIxSet<K>*>(base)) {
            done = true;
            if (auto* tree = set->tree())
                f(std::type_identity<K>{}, *tree);
        }
    });
}

// ---- query values as numbers ----

// A number as integer members compare with it: an integer i, a number
// strictly between i and i + 1, or NaN. Exact for every integer and for
// decimals of any length; other reals go through their floor.
struct query_number {
    enum kind_t : unsigned char { integer, between, nan } kind = integer;
    __int128 i = 0;
};

// Beyond every integer member's range, by far.
constexpr __int128 number_limit = __int128(1) << 100;

query_number integer_number(__int128 i)
{
    query_number q;
    q.i = std::clamp(i, -number_limit, number_limit);
    return q;
}

query_number real_number(long double r)
{
    query_number q;
    if (std::isnan(r)) {
        q.kind = query_number::nan;
        return q;
    }
    if (r >= static_cast<long double>(number_limit))
        return integer_number(number_limit);
    if (r <= -static_cast<long double>(number_limit))
        return integer_number(-number_limit);
    const long double f = std::floor(r);
    q.kind = f == r ? query_number::integer : query_number::between;
    q.i = static_cast<__int128>(f);
    return q;
}

template <class V>
V read_as(const void* p)
{
    V v;
    std::memcpy(&v, p, sizeof(V));
    return v;
}

// A text of digits with an optional sign and fraction, read exactly
// (however many digits it has); false for any other text.
bool decimal_number(const std::string& text, query_number& out)
{
    std::size_t at = 0, end = text.size();
    while (at < end && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    while (end > at && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    bool negative = false;
    if (at < end && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    __int128 whole = 0;
    bool digits = false, fraction = false;
    for (; at < end && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        digits = true;
        whole = std::min(whole * 10 + (text[at] - '0'), number_limit);
    }
    if (at < end && text[at] == '.') {
        for (++at; at < end && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
            digits = true;
            fraction = fraction || text[at] != '0';
        }
    }
    if (!digits || at != end)
        return false;
    if (!fraction) {
        out = integer_number(negative ? -whole : whole);
    } else {
        // Strictly between the integers around it.
        out = integer_number(negative ? -whole - 1 : whole);
        out.kind = query_number::between;
    }
    return true;
}

// A text as a number: exactly when it is a decimal, else any form the
// standard reader takes ("1e3", "inf", "nan").
bool text_number(const std::string& text, query_number& out)
{
    if (decimal_number(text, out))
        return true;
    long double r;
    if (!fix_parse_number(text, r))
        return false;
    out = real_number(r);
    return true;
}

fix_value_kind kind_of(const query_value& value)
{
    if (!value.ref.cls() || !value.ref.ptr())
        fix_refuse();
    return fix_value_kind_of(value.ref.cls()->clsid());
}

const std::string& text_of(const query_value& value)
{
    return *static_cast<const std::string*>(value.ref.ptr());
}

// A value of one of the number classes (bool included) as a number.
query_number stored_number(fix_value_kind kind, const void* p)
{
    switch (kind) {
    case fix_value_kind::boolean:
        return integer_number(read_as<unsigned char>(p) != 0);
    case fix_value_kind::uint8:
        return integer_number(read_as<unsigned char>(p));
    case fix_value_kind::sint8:
        return integer_number(read_as<signed char>(p));
    case fix_value_kind::wchar:
        return integer_number(read_as<std::int32_t>(p));
    case fix_value_kind::sint16:
        return integer_number(read_as<std::int16_t>(p));
    case fix_value_kind::uint16:
        return integer_number(read_as<std::uint16_t>(p));
    case fix_value_kind::sint32:
        return integer_number(read_as<std::int32_t>(p));
    case fix_value_kind::uint32:
        return integer_number(read_as<std::uint32_t>(p));
    case fix_value_kind::sint64:
        return integer_number(read_as<std::int64_t>(p));
    case fix_value_kind::uint64:
        return integer_number(read_as<std::uint64_t>(p));
    case fix_value_kind::float32:
        return real_number(read_as<float>(p));
    case fix_value_kind::float64:
        return real_number(read_as<double>(p));
    case fix_value_kind::float80:
        return real_number(read_as<long double>(p));
    default:
        fix_refuse();
    }
}

// The value as a number for an integer member; bytes with byte_member (the
// member holds 8-bit characters, "trel::uint8"): a character is its byte,
// and so is a text of one character that is no number.
query_number number_of(const query_value& value, bool byte_member)
{
    const fix_value_kind kind = kind_of(value);
    if (kind != fix_value_kind::string)
        return stored_number(kind, value.ref.ptr());
    const std::string& text = text_of(value);
    if (byte_member && value.character)
        return integer_number(static_cast<unsigned char>(text.front()));
    query_number q;
    if (text_number(text, q))
        return q;
    if (byte_member && text.size() == 1)
        return integer_number(static_cast<unsigned char>(text.front()));
    fix_refuse();
}

// ---- integer keys: value ranges ----

// The values a key type stands for. Keys of 8-bit characters stand for the
// unsigned numbers 0 to 255.
template <class K>
struct int_domain {
    static constexpr __int128 lo = std::is_same_v<K, char> ? 0 : __int128(std::numeric_limits<K>::min());
    static constexpr __int128 hi = std::is_same_v<K, char> ? 255 : __int128(std::numeric_limits<K>::max());
};

// The smallest value of [lo, hi] not below q (strict: above q), hi + 1 when none.
template <class K>
__int128 first_value(const query_number& q, bool strict)
{
    constexpr __int128 lo = int_domain<K>::lo, hi = int_domain<K>::hi;
    switch (q.kind) {
    case query_number::integer:
        return std::clamp<__int128>(strict ? q.i + 1 : q.i, lo, hi + 1);
    case query_number::between:
        return std::clamp<__int128>(q.i + 1, lo, hi + 1);
    default:
        // NaN sorts after every number.
        return hi + 1;
    }
}

// Appends the objects of the entries whose values lie in [a, b).
template <class K, class Tree>
void append_values(Tree& tree, __int128 a, __int128 b, out_t& out, lookup_turns& turns)
{
    constexpr __int128 hi = int_domain<K>::hi;
    if (a >= b)
        return;
    if constexpr (std::is_same_v<K, char>) {
        // Values 0 to 127 are the keys 0 to 127, which sort last; values
        // 128 to 255 are the keys -128 to -1, which sort first.
        if (a < 128)
            append(tree.lower_bound(char(a)), b >= 128 ? tree.end() : tree.lower_bound(char(b)), out, turns);
        if (b > 128) {
            const __int128 from = std::max<__int128>(a, 128);
            append(tree.lower_bound(char(from - 256)),
                   b > hi ? tree.lower_bound(char(0)) : tree.lower_bound(char(b - 256)), out, turns);
        }
    } else {
        append(tree.lower_bound(K(a)), b > hi ? tree.end() : tree.lower_bound(K(b)), out, turns);
    }
}

template <class K, class Tree>
void compare_integers(Tree& tree, const query_number& q, query_cmp op, out_t& out, lookup_turns& turns)
{
    constexpr __int128 lo = int_domain<K>::lo, end = int_domain<K>::hi + 1;
    const __int128 lower = first_value<K>(q, false);
    const __int128 upper = first_value<K>(q, true);
    switch (op) {
    case query_cmp::eq:
        append_values<K>(tree, lower, upper, out, turns);
        break;
    case query_cmp::neq:
        append_values<K>(tree, lo, lower, out, turns);
        append_values<K>(tree, upper, end, out, turns);
        break;
    case query_cmp::lt:
        append_values<K>(tree, lo, lower, out, turns);
        break;
    case query_cmp::gt:
        append_values<K>(tree, upper, end, out, turns);
        break;
    case query_cmp::lte:
        append_values<K>(tree, lo, upper, out, turns);
        break;
    case query_cmp::gte:
        append_values<K>(tree, lower, end, out, turns);
        break;
    }
}

// Keys that are the values (floating numbers, object ids).
template <class Tree, class Key>
void compare_keys(Tree& tree, const Key& key, query_cmp op, out_t& out, lookup_turns& turns)
{
    auto lower = tree.lower_bound(key);
    auto upper = tree.upper_bound(key);
    switch (op) {
    case query_cmp::neq:
        append(tree.begin(), lower, out, turns);
        append(upper, tree.end(), out, turns);
        break;
    case query_cmp::lt:
    case query_cmp::lte:
        append(tree.begin(), lower, out, turns);
        break;
    case query_cmp::gt:
    case query_cmp::gte:
        append(upper, tree.end(), out, turns);
        break;
    case query_cmp::eq:
        break;
    }
    if (op == query_cmp::eq || op == query_cmp::lte || op == query_cmp::gte)
        append(lower, upper, out, turns);
}

// A text compared with the keys of a text index, which sort as the texts
// do except where one text begins another: a key ends in a NUL, which sorts
// above the bytes of 0x80 and more, so a text p followed by such a byte
// has a key below p's, while the text sorts after p. With q' the bytes of
// the query text that its key holds before its end (at most 16, up to a
// NUL), only these entries are not on the side of the key they seem:
// - when the text is q' itself (shorter than 16 bytes, no NUL), the texts
//   that continue q' with a byte of 0x80 or more: their keys lie below the
//   text's key, in one run, yet they sort after it;
// - the texts q'[0, i) where q'[i] is 0x80 or more: their keys lie above,
//   yet they sort below. Their key is also that of q'[0, i) continued with
//   a NUL, which sorts above: those entries are checked against the whole
//   stored text.
// The entries of the text's own key are checked too (they may hold longer
// texts, or texts continued after a NUL).
template <class Tree>
void compare_texts(Tree& tree, const std::string& text, query_cmp op, out_t& out, std::vector<obj_id>& recheck,
                   lookup_turns& turns)
{
    constexpr std::size_t width = 16;
    const fix_string_key key(text);
    const std::size_t held = std::min({text.size(), width, text.find('\0')});
    const auto lower = tree.lower_bound(key);
    const auto upper = tree.upper_bound(key);
    auto into = std::back_inserter(recheck);
    if (op != query_cmp::eq) {
        // Below: up to the keys that continue the text with a byte of 0x80
        // or more (the least of them is the text filled up with 0x80 bytes).
        auto below_end = lower;
        if (held == text.size() && held < width) {
            std::string least = text;
            least.resize(width, '\x80');
            below_end = tree.lower_bound(fix_string_key(least));
        }
        if (op == query_cmp::lt || op == query_cmp::lte || op == query_cmp::neq)
            append(tree.begin(), below_end, out, turns);
        const bool above = op == query_cmp::gt || op == query_cmp::gte || op == query_cmp::neq;
        if (above)
            append(below_end, lower, out, turns);
        // Above, but for the keys of the text's beginnings that a byte of
        // 0x80 or more follows; the longer the beginning, the lower its key.
        auto from = upper;
        for (std::size_t i = held; i-- > 0;) {
            if (static_cast<signed char>(text[i]) >= 0)
                continue;
            const fix_string_key begins(text.substr(0, i));
            auto first = tree.lower_bound(begins);
            auto last = tree.upper_bound(begins);
            if (above)
                append(from, first, out, turns);
            // None of them equals the text.
            if (op == query_cmp::neq)
                append(first, last, out, turns);
            else
                append(first, last, into, turns);
            from = last;
        }
        if (above)
            append(from, tree.end(), out, turns);
    }
    append(lower, upper, into, turns);
}

// The value converted to a floating member's own type: a text read as that
// type (rounded once), a number converted to it.
template <class K>
K floating_key(const query_value& value)
{
    const fix_value_kind kind = kind_of(value);
    if (kind == fix_value_kind::string) {
        K k;
        if (!fix_parse_floating(text_of(value), k))
            fix_refuse();
        return k;
    }
    if (kind == fix_value_kind::uint8)
        return K(read_as<unsigned char>(value.ref.ptr()));
    if (!fix_is_number(kind))
        fix_refuse();
    return fix_number_at<K>(kind, value.ref.ptr());
}

// An object id: the id itself, or a text of up to 16 hexadecimal digits
// (an optional 0x before them), as ids are written.
obj_id id_key(const query_value& value)
{
    const fix_value_kind kind = kind_of(value);
    if (kind == fix_value_kind::object_id)
        return *static_cast<const obj_id*>(value.ref.ptr());
    obj_id id;
    if (kind != fix_value_kind::string || !fix_parse_object_id(text_of(value), id))
        fix_refuse();
    return id;
}

// ---- stored texts ----

// What the stored values of candidates are read with once the type
// index's lock was let go: a field index may be dropped then, so its name
// is taken before.
struct stored_source {
    IndexHost& host;
    DBSession& session;
    field_name field;

    explicit stored_source(const query_lookup_context& c)
        : host(c.host), session(c.session), field(c.index.fieldname())
    {
    }
};

// Ids whose records are read at once; the interrupt is checked between.
constexpr std::size_t stored_batch = 4096;

// The whole texts of the field in the objects' versions that the session
// reads, by ascending id. A record without the field holds the empty text.
std::vector<std::pair<obj_id, std::vector<std::string>>> stored_texts(const stored_source& c, std::vector<obj_id> ids)
{
    std::vector<std::pair<obj_id, std::vector<std::string>>> found;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const std::uint64_t read = c.session.read_txid.load();
    for (std::size_t from = 0; from < ids.size(); from += stored_batch) {
        c.session.check_cancel_flag();
        const std::vector<obj_id> batch(ids.begin() + std::ptrdiff_t(from),
                                        ids.begin() + std::ptrdiff_t(std::min(ids.size(), from + stored_batch)));
        for (object_tx_details* e : c.host.read_oi(c.session, batch)) {
            const txinfo* v = e->visible(read);
            if (!v || v->location.deleted() || v->location.pos.value() < 0 || v->location.size.value() < 0)
                continue;
            srl_bin_node_class* s = c.host.find_serializer(v->location.srl);
            if (!s)
                continue;
            const fix_record r =
                fix_record_at(s, v->location.object(c.host.data()), std::size_t(v->location.size.value()));
            const fix_field_node f = fix_find_field(*s, c.field);
            std::vector<std::string> texts;
            if (!f.node) {
                texts.emplace_back();
            } else if (f.value == fix_field_node::leaf::string) {
                const std::uint64_t n =
                    f.form == fix_field_node::shape::single ? 1 : s->extract_item_count(f.node, r.body, r.size);
                for (std::uint64_t i = 0; i < n && i <= r.size; ++i) {
                    std::string t;
                    if (s->extract(f.node, r.body, r.size, &t, i))
                        texts.push_back(std::move(t));
                }
            }
            found.emplace_back(e->id, std::move(texts));
        }
    }
    return found;
}

bool holds(int order, query_cmp op)
{
    switch (op) {
    case query_cmp::eq:
        return order == 0;
    case query_cmp::neq:
        return order != 0;
    case query_cmp::lt:
        return order < 0;
    case query_cmp::gt:
        return order > 0;
    case query_cmp::lte:
        return order <= 0;
    case query_cmp::gte:
        return order >= 0;
    }
    return false;
}

// One comparison of a typed tree with a value; text keys collect the ids
// of their equal range in recheck.
template <class K, class Tree>
void compare_in_tree(Tree& tree, const query_value& value, query_cmp op, out_t& out, std::vector<obj_id>& recheck,
                     lookup_turns& turns)
{
    if constexpr (std::is_same_v<K, fix_string_key>) {
        // Refuses what is no text.
        (void)cast<fix_string_key>(value.ref);
        compare_texts(tree, text_of(value), op, out, recheck, turns);
    } else if constexpr (std::is_same_v<K, obj_id>) {
        compare_keys(tree, id_key(value), op, out, turns);
    } else if constexpr (std::is_floating_point_v<K>) {
        compare_keys(tree, floating_key<K>(value), op, out, turns);
    } else {
        compare_integers<K>(tree, number_of(value, std::is_same_v<K, char>), op, out, turns);
    }
}

// What a member whose key type is K compares with, as a refusal says it.
template <class K>
const char* comparable_values()
{
    if constexpr (std::is_same_v<K, char>)
        return "a number from 0 to 255 for its byte's value, or a text of one character for that character's byte";
    else if constexpr (std::is_same_v<K, bool>)
        return "true, false or a number";
    else if constexpr (std::is_same_v<K, wchar_t>)
        return "a number, the character's code";
    else if constexpr (std::is_same_v<K, fix_string_key>)
        return "a text";
    else if constexpr (std::is_same_v<K, obj_id>)
        return "an object id, up to 16 hexadecimal digits";
    else
        return "a number";
}

// The text with its control bytes as \xNN: a refusal's message is a C
// string, which a NUL would end, and shows on terminals.
std::string shown_text(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f)
            out += fmt::format("\\x{:02x}", b);
        else
            out += c;
    }
    return out;
}

// The value as a refusal shows it.
std::string shown_value(const query_value& value)
{
    if (!value.ref.cls() || !value.ref.ptr())
        return "none";
    switch (fix_value_kind_of(value.ref.cls()->clsid())) {
    case fix_value_kind::string:
        return value.character ? '\'' + shown_text(text_of(value)) + '\''
                               : '"' + shown_text(text_of(value)) + '"';
    case fix_value_kind::boolean:
        return read_as<unsigned char>(value.ref.ptr()) ? "true" : "false";
    default:
        return "of type " + value.ref.cls()->clsid().text();
    }
}

// The candidates whose whole text compares with the value as asked.
void recheck_texts(const stored_source& c, const std::string& text, query_cmp op,
                   const std::vector<obj_id>& candidates, out_t& out)
{
    for (const auto& [id, texts] : stored_texts(c, candidates))
        for (const std::string& t : texts)
            if (holds(query_text_compare(t, text), op)) {
                *out++ = id;
                break;
            }
}

// The keys of the index's tree that compare with the value as asked; for
// text keys the candidates whose whole text decides, in recheck.
void compare_under_lock(const query_lookup_context& c, const query_value& value, query_cmp op, out_t& out,
                        std::vector<obj_id>& recheck)
{
    with_tree(c.index, [&]<class K>(std::type_identity<K>, auto& tree) {
        try {
            compare_in_tree<K>(tree, value, op, out, recheck, c.turns);
        } catch (const exception_select_incompatible_type&) {
            // The value and what the field takes; the evaluator adds the
            // class and the field as the query names them.
            throw exception_select_incompatible_type(
                cls_id(), field_name(), shown_value(value),
                c.index.fieldtype().text() + ", which compares with " + comparable_values<K>());
        }
    });
}

// The keys of a text index in index order, each once with the objects
// that hold it: equal keys lie side by side, so each is matched once.
struct key_run {
    fix_string_key key;
    std::size_t first = 0; // into the ids
};

} // namespace

void query_compare(const query_lookup_context& c, const query_value& value, query_cmp op, out_t out)
{
    std::vector<obj_id> recheck;
    compare_under_lock(c, value, op, out, recheck);
    const stored_source stored(c);
    c.turns.release();
    if (!recheck.empty())
        recheck_texts(stored, text_of(value), op, recheck, out);
}

void query_match(const query_lookup_context& c, const fix_pattern& pattern, out_t out)
{
    std::vector<key_run> keys;
    std::vector<obj_id> ids;
    std::vector<obj_id> long_keys;
    with_tree(c.index, [&]<class K>(std::type_identity<K>, auto& tree) {
        if constexpr (std::is_same_v<K, fix_string_key>) {
            for (auto it = tree.begin(), e = tree.end(); !(it == e); ++it) {
                const fix_string_key& key = it->first;
                const char* chars = key.data();
                const char* end = std::find(chars, chars + 16, '\0');
                // A key of 16 characters may be a longer text cut short; one
                // with bytes after its first NUL holds a text with a NUL
                // inside. Their stored texts decide.
                if (end == chars + 16 || std::any_of(end, chars + 16, [](char c) { return c != '\0'; })) {
                    long_keys.push_back(it->second);
                } else {
                    if (keys.empty() || std::memcmp(keys.back().key.data(), chars, 16) != 0)
                        keys.push_back({key, ids.size()});
                    ids.push_back(it->second);
                }
                c.turns.point();
            }
        }
    });
    const stored_source stored(c);
    c.turns.release();

    fix_match_run matches(pattern, &c.session);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const char* chars = keys[k].key.data();
        // The key of a text is also that of the text followed by NULs: where
        // the pattern tells the two apart, the stored texts decide.
        std::string text(chars, std::find(chars, chars + 16, '\0'));
        const bool whole = matches(text);
        text += '\0';
        const bool followed = matches(text);
        if (!whole && !followed)
            continue;
        const std::size_t end = k + 1 < keys.size() ? keys[k + 1].first : ids.size();
        const auto first = ids.begin() + std::ptrdiff_t(keys[k].first), last = ids.begin() + std::ptrdiff_t(end);
        if (whole == followed)
            std::copy(first, last, out);
        else
            long_keys.insert(long_keys.end(), first, last);
    }
    for (const auto& [id, texts] : stored_texts(stored, long_keys))
        for (const std::string& t : texts)
            if (matches(t)) {
                *out++ = id;
                break;
            }
}

void query_membership(const query_lookup_context& c, bool in, FIxSetBase::id_iterator first,
                      FIxSetBase::id_iterator last, out_t out)
{
    with_tree(c.index, [&]<class K>(std::type_identity<K>, auto& tree) {
        if constexpr (std::is_same_v<K, obj_id>) {
            std::vector<obj_id> listed(first, last);
            std::sort(listed.begin(), listed.end());
            listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
            // Few ids: one range per id instead of a walk of every entry.
            if (in && listed.size() * 64 < tree.size()) {
                for (const obj_id& key : listed)
                    append(tree.lower_bound(key), tree.upper_bound(key), out, c.turns);
                return;
            }
            for (auto it = tree.begin(), e = tree.end(); !(it == e); ++it) {
                if (std::binary_search(listed.begin(), listed.end(), it->first) == in)
                    *out++ = it->second;
                c.turns.point();
            }
        } else if (!in) {
            // A key that is no object id is none of the listed ids.
            append(tree.begin(), tree.end(), out, c.turns);
        }
    });
}

void query_distinct_in(const query_lookup_context& c, FIxSetBase::id_iterator first, FIxSetBase::id_iterator last,
                       out_t out)
{
    with_tree(c.index, [&]<class K>(std::type_identity<K>, auto& tree) {
        if constexpr (std::is_same_v<K, obj_id>) {
            std::vector<obj_id> listed(first, last);
            std::sort(listed.begin(), listed.end());
            listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
            for (const obj_id& key : listed) {
                // Equal keys are ordered by object id: repeats of one pair
                // are neighbours.
                obj_id previous;
                bool any = false;
                for (auto it = tree.lower_bound(key), e = tree.upper_bound(key); !(it == e); ++it) {
                    if (!it.block())
                        break;
                    if (!any || !(it->second == previous))
                        *out++ = it->second;
                    previous = it->second;
                    any = true;
                    c.turns.point();
                }
                c.turns.point();
            }
        }
    });
}

void query_in_sequence(const query_lookup_context& c, const SequenceTypePriv& values, out_t out)
{
    const std::optional<fix_value_set> set = fix_value_set_of(values);
    if (!set)
        return;
    // Text values whose key is shared by longer texts: decided on the
    // stored texts once the lock was let go.
    std::vector<std::pair<std::string, std::vector<obj_id>>> rechecks;
    std::visit(
        [&]<class X>(const std::set<X>* items) {
            if (!items)
                return;
            for (const X& item : *items) {
                c.turns.point();
                std::vector<obj_id> recheck;
                query_value value;
                std::string text;
                if constexpr (std::is_same_v<X, char>) {
                    // A set of characters: query text's one-character literals.
                    text.assign(1, item);
                    value = {obj_ref(cls_reg::get_cls<std::string>(), &text), true};
                } else {
                    value = {obj_ref(cls_reg::get_cls<X>(), const_cast<X*>(&item)), false};
                }
                compare_under_lock(c, value, query_cmp::eq, out, recheck);
                if (!recheck.empty())
                    rechecks.emplace_back(text_of(value), std::move(recheck));
            }
        },
        *set);
    const stored_source stored(c);
    c.turns.release();
    for (const auto& [text, candidates] : rechecks)
        recheck_texts(stored, text, query_cmp::eq, candidates, out);
}

} // namespace trel
