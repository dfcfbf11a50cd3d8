/*
 * Turns run-time objects into value trees and back, and prints and compares such trees. Reading is
 * driven by format events: an instance's output calls tree_format, which keeps one stack of open
 * objects and one of open value slots and writes into the object_value it was given. Filling goes
 * the other way, recursing over layout nodes and value tree side by side. Comparison walks two
 * trees in step and words what it finds with the same one-line form that printing uses. Reader and
 * filler build member keys separately, so both must keep to the same "Base::m" form.
 */
#include "client/tests/roundtrip/value_tree.h"

#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "rfx/descriptors/class_member.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/ext_node_containers.h"
#include "rfx/runtime/ext_node_leaf.h"
#include "rfx/runtime/ext_node_pointer.h"
#include "rfx/runtime/format.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/runtime/internalized_primitive.h"
#include "rfx/runtime/internalized_string.h"
#include "rfx/runtime/internalized_views.h"
#include "rfx/types/type_desc.h"
#include "rfx/types/type_desc_containers.h"
#include "rfx/types/type_name.h"

namespace roundtrip {

namespace {

using trel::ext_node;
using trel::internalized_object;

// The switch has no default, so a compiler that warns of unhandled enumerators can point here when
// a kind is added; the return after it serves a number outside the enumeration.
const char* kind_name(value::kind k)
{
    switch (k) {
    case value::kind::number:
        return "number";
    case value::kind::text:
        return "text";
    case value::kind::wide:
        return "wide";
    case value::kind::pointer:
        return "pointer";
    case value::kind::smartref:
        return "ref";
    case value::kind::object:
        return "object";
    case value::kind::sequence:
        return "sequence";
    case value::kind::map:
        return "map";
    }
    return "?";
}

std::string hex(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // char may be signed, and a negative byte would index before digits. As unsigned, 0xe9 is
        // 233, which gives digits 14 and 9, "e9".
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Shows one value without descending. Leaves show their bytes in hex, so control characters and
// broken UTF-8 cannot disturb the line; containers show type and count. A map counts keys and
// values, so two entries read "of 4".
std::string shown(const value& v)
{
    switch (v.what) {
    case value::kind::number:
        return v.type + " " + hex(v.bytes);
    case value::kind::text:
    case value::kind::wide:
        return std::string(kind_name(v.what)) + " " + hex(v.bytes);
    case value::kind::pointer:
    case value::kind::smartref:
        return std::string(kind_name(v.what)) + " " + static_cast<std::string>(v.id);
    case value::kind::object:
        return "object " + v.type + " of " + std::to_string(v.members.size());
    case value::kind::sequence:
    case value::kind::map:
        return std::string(kind_name(v.what)) + " " + v.type + " of " + std::to_string(v.items.size());
    }
    return "?";
}

// Expects the caller to have written the indent and label already, and so begins in the middle of
// a line. Children of depth 0 are indented by two spaces, those of depth 1 by four.
void print_value(std::ostream& out, const value& v, int depth)
{
    out << shown(v) << '\n';
    const std::string indent(std::size_t(depth + 1) * 2, ' ');
    for (const auto& [key, m] : v.members) {
        out << indent << key << ": ";
        print_value(out, m, depth + 1);
    }
    for (std::size_t i = 0; i < v.items.size(); ++i) {
        out << indent << '[' << i << "] ";
        print_value(out, v.items[i], depth + 1);
    }
}

// at is the path to the two values and grows on the way down, by ".key" for a member and "[i]" for
// an item. Equal trees give an empty string.
std::string difference(const std::string& at, const value& want, const value& got)
{
    if (want.what != got.what || want.type != got.type || want.bytes != got.bytes || want.id != got.id ||
        want.members.size() != got.members.size() || want.items.size() != got.items.size()) {
        std::string text = at + ": wanted " + shown(want) + ", got " + shown(got);
        // Where the member lists part, the first key that differs.
        for (std::size_t i = 0; i < want.members.size() || i < got.members.size(); ++i) {
            const std::string w = i < want.members.size() ? want.members[i].first : "(none)";
            const std::string g = i < got.members.size() ? got.members[i].first : "(none)";
            if (w != g)
                return text + " (member " + std::to_string(i) + ": wanted " + w + ", got " + g + ")";
        }
        if (want.members.empty() || want.members.size() != got.members.size())
            return text;
    }
    for (std::size_t i = 0; i < want.members.size(); ++i) {
        // Keys are compared by position, so the same members in another order count as a
        // difference too.
        if (want.members[i].first != got.members[i].first)
            return at + ": member " + std::to_string(i) + " is " + got.members[i].first + ", wanted " +
                   want.members[i].first;
        if (std::string d = difference(at + "." + want.members[i].first, want.members[i].second,
                                       got.members[i].second);
            !d.empty())
            return d;
    }
    for (std::size_t i = 0; i < want.items.size(); ++i)
        if (std::string d = difference(at + "[" + std::to_string(i) + "]", want.items[i], got.items[i]); !d.empty())
            return d;
    return {};
}

// The bytes that hold a value of T: a long double's ten, not its padding.
template <class T>
constexpr std::size_t value_bytes()
{
    // Padding bytes have no specified content, so with them two equal long doubles could compare
    // as different.
    if constexpr (std::is_same_v<T, long double>)
        return 10;
    else
        return sizeof(T);
}

using tree_value = value;

// Builds the tree of an object from the events of its layout walk.
class tree_format final : public trel::format {
public:
    // Keeps a reference and fills it as the events arrive, so out must outlive the walk.
    explicit tree_format(object_value& out) : _out(out) {}

    void object_begin(const trel::type_desc& cls, trel::obj_id id, bool) override
    {
        _out.id = id;
        _out.cls = cls.id().text();
        _out.version = cls.version();
        _out.body = tree_value{};
        _out.body.what = tree_value::kind::object;
        _out.body.type = _out.cls;
        // The object's own members get bare keys, hence the empty prefix. No slot is opened:
        // members are added through the level.
        _levels.push_back({&_out.body, {}});
    }
    void object_end(const trel::type_desc&) override { _levels.pop_back(); }
    void baseclass_begin(const trel::type_desc& base) override
    {
        // Prefixes nest: inside base B of base A the prefix is "A::B::", and member m gets the key
        // "A::B::m". fill_class looks members up by the same form.
        _levels.back().prefix += base.id().text() + "::";
    }
    void baseclass_end(const trel::type_desc& base, bool) override
    {
        std::string& prefix = _levels.back().prefix;
        // Takes off the base's name and its two colons: "A::B::" has six characters, less one and
        // two leaves "A::".
        prefix.erase(prefix.size() - base.id().text().size() - 2);
    }
    void classmember_begin(const trel::class_member& member) override
    {
        tree_value& object = *_levels.back().object;
        object.members.emplace_back(_levels.back().prefix + member.name().text(), tree_value{});
        // The pointer leads into members, which may move when it grows. It holds because
        // classmember_end drops it before the same object gets its next member.
        _slots.push_back(&object.members.back().second);
    }
    void classmember_end(const trel::class_member&, bool) override { _slots.pop_back(); }
    void class_begin(const trel::type_desc& cls) override
    {
        tree_value& v = slot();
        v.what = tree_value::kind::object;
        v.type = cls.id().text();
        // The embedded object becomes the current one with an empty prefix, so its keys start over
        // and do not carry the bases of the object around it.
        _levels.push_back({&v, {}});
    }
    void class_end() override { _levels.pop_back(); }
    void sequence_begin(const trel::type_desc_sequence& seq, int) override
    {
        slot().what = tree_value::kind::sequence;
        slot().type = seq.id().text();
    }
    void seqitem_begin(int) override { push_item(); }
    void seqitem_end(int, bool) override { _slots.pop_back(); }
    void map_begin(const trel::type_desc_map& map, int) override
    {
        slot().what = tree_value::kind::map;
        slot().type = map.id().text();
    }
    // Keys and values go into one flat list, entry n at items 2n and 2n + 1. That relies on the
    // walk giving each key directly before its value.
    void mapkey_begin() override { push_item(); }
    void mapkey_end() override { _slots.pop_back(); }
    void mapvalue_begin() override { push_item(); }
    void mapvalue_end() override { _slots.pop_back(); }
    // Sets the kind alone; the target arrives afterwards as an obj_id event, which leaves the kind
    // as it is.
    void pointer_begin() override { slot().what = tree_value::kind::pointer; }
    void smartref_begin() override { slot().what = tree_value::kind::smartref; }

    void value(trel::obj_id v) override { slot().id = v; }
    void value(const std::string& v) override
    {
        slot().what = tree_value::kind::text;
        slot().bytes = v;
    }
    void value(const std::wstring& v) override
    {
        slot().what = tree_value::kind::wide;
        // Copies code units without conversion, so units that are no Unicode survive. fill divides
        // by sizeof(wchar_t) to get their number back.
        slot().bytes.assign(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(wchar_t));
    }
// Makes one overload for each type in TREL_PRIMITIVE_TYPES, all ending in number().
#define ROUNDTRIP_NUMBER(T)                                                                                           \
    void value(T v) override { number(v); }
    TREL_PRIMITIVE_TYPES(ROUNDTRIP_NUMBER)
#undef ROUNDTRIP_NUMBER

private:
    struct level {
        tree_value* object;
        std::string prefix;
    };
    tree_value& slot()
    {
        // back() of an empty vector is undefined, so an event out of order is turned into an
        // exception first.
        if (_slots.empty())
            throw std::logic_error("a value event outside a member");
        return *_slots.back();
    }
    void push_item()
    {
        tree_value& container = slot();
        container.items.emplace_back();
        // The new item is the open slot until its end event, so whatever comes next, nested
        // containers included, lands in it.
        _slots.push_back(&container.items.back());
    }
    template <class T>
    void number(T v)
    {
        tree_value& s = slot();
        s.what = tree_value::kind::number;
        s.type = trel::type_name<T>::name();
        s.bytes.assign(reinterpret_cast<const char*>(&v), value_bytes<T>());
    }

    object_value& _out;
    std::vector<level> _levels;
    std::vector<tree_value*> _slots;
};

void fill_class(const trel::ext_node_class& node, const internalized_object& block,
                const std::map<std::string, const value*>& members, const std::string& prefix)
{
    // Every level searches the same map under a longer prefix, so members of equal name in
    // different bases stay apart.
    for (const trel::ext_node_class* base : node.bases())
        fill_class(*base, block, members, prefix + base->type()->id().text() + "::");
    for (const auto& [member, n] : node.members()) {
        const auto it = members.find(prefix + member->name().text());
        // A missing value throws instead of leaving a default in the object, which would hide that
        // value and layout disagree.
        if (it == members.end())
            throw std::logic_error("no value for member " + prefix + member->name().text());
        fill(*n, block, *it->second);
    }
}

} // namespace

std::string print(const object_value& o)
{
    std::ostringstream out;
    out << static_cast<std::string>(o.id) << ' ' << o.cls << " version " << o.version.value() << ": ";
    print_value(out, o.body, 0);
    return out.str();
}

std::string first_difference(const object_value& want, const object_value& got)
{
    const std::string at = static_cast<std::string>(want.id);
    // Compared before the bodies, since objects of different classes or versions are expected to
    // differ in their members anyway.
    if (want.id != got.id || want.cls != got.cls || want.version != got.version)
        return at + ": wanted " + want.cls + " version " + std::to_string(want.version.value()) + ", got " +
               static_cast<std::string>(got.id) + " " + got.cls + " version " + std::to_string(got.version.value());
    return difference(at, want.body, got.body);
}

object_value read_object(const trel::internalized_instance& instance)
{
    object_value out;
    tree_format events(out);
    instance.output(events);
    return out;
}

// Containers recurse and return; leaves fall through to the end, where block.node() finds their
// place. Class members and array items are reached with the same block, while sequence and map
// items are filled in the block that the push returns.
void fill(const ext_node& node, const internalized_object& block, const value& v)
{
    if (const auto* c = dynamic_cast<const trel::ext_node_class*>(&node)) {
        std::map<std::string, const value*> members;
        for (const auto& [key, m] : v.members)
            members.emplace(key, &m);
        fill_class(*c, block, members, {});
        return;
    }
    if (const auto* a = dynamic_cast<const trel::ext_node_array*>(&node)) {
        // A fixed-size array cannot grow or shrink to fit, so the counts must agree before items
        // are indexed.
        if (v.items.size() != a->length())
            throw std::logic_error("an array value of another length");
        for (std::size_t i = 0; i < a->length(); ++i)
            fill(*a->item(i), block, v.items[i]);
        return;
    }
    if (const auto* s = dynamic_cast<const trel::ext_node_sequence*>(&node)) {
        trel::internalized_sequence items(block.node(s));
        for (const value& item : v.items)
            fill(*s->item_node(), items.push_back(), item);
        return;
    }
    if (const auto* m = dynamic_cast<const trel::ext_node_map*>(&node)) {
        trel::internalized_map entries(block.node(m));
        // Takes whole pairs: four items give i the values 0 and 2. Writing i + 1 on the left
        // avoids size() - 1, which would wrap round for an empty map.
        for (std::size_t i = 0; i + 1 < v.items.size(); i += 2) {
            fill(*m->key_node(), entries.push_back_key(), v.items[i]);
            fill(*m->value_node(), entries.push_back_value(), v.items[i + 1]);
        }
        return;
    }
    internalized_object at = block.node(&node);
    if (dynamic_cast<const trel::ext_node_pointer*>(&node) || dynamic_cast<const trel::ext_node_smartref*>(&node)) {
        *reinterpret_cast<trel::obj_id*>(at.data()) = v.id;
    } else if (dynamic_cast<const trel::ext_node_string<std::string>*>(&node)) {
        trel::internalized_string<std::string>(at).value() = v.bytes;
    } else if (dynamic_cast<const trel::ext_node_string<std::wstring>*>(&node)) {
        std::wstring text(v.bytes.size() / sizeof(wchar_t), L'\0');
        // Copied bytewise because v.bytes need not be aligned for wchar_t. With a wchar_t of four
        // bytes, 12 bytes make three units, zero units included.
        std::memcpy(text.data(), v.bytes.data(), text.size() * sizeof(wchar_t));
        trel::internalized_string<std::wstring>(at).value() = text;
    } else if (node.type() && node.type()->is_primitive()) {
        trel::internalized_primitive_any(at).set(v.bytes.data(), v.bytes.size());
    } else {
        throw std::logic_error("a layout node of no known kind");
    }
}

void fill(trel::internalized_instance& instance, const value& body)
{
    if (!instance.node())
        throw std::logic_error("an instance without a layout");
    // The instance is passed as the block too, so its layout's nodes are resolved within the
    // instance itself.
    fill(*instance.node(), instance, body);
}

} // namespace roundtrip
