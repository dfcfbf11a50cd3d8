/*
 * Common behaviour of the nodes in a serializer tree. A node names a stored value by path, class
 * id and version; reconnect() ties it to a field of the run-time class, after which ext_ptr() and
 * int_ptr() turn an object's address into the value's. These calls share _field, _cls and
 * _refused, so a change to one affects the others. When several nodes have the same path,
 * number_same_paths() must run before reconnect(). root() finds the node whose class decides the
 * delegate factory.
 */
#include "srl/bin/nodes/srl_bin_node.h"

#include <cctype>
#include <string>
#include <unordered_map>

#include "platform/sha256.h"
#include "rfx/descriptors/cls_lin_reg.h"
#include "rfx/types/type_desc.h"
#include "rfx/descriptors/version_handler.h"
#include "srl/bin/srl_bin_reconnector.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/srl_exceptions.h"

namespace trel {

void srl_bin_node::kmv_class_init(trel::cls<srl_bin_node>& c)
{
    // Only these four members are described here. Connection state such as _field, _cls and
    // _parent is not among them and is set again by reconnect() and update_parents().
    c.member(&srl_bin_node::_storage_pos, "_storage_pos");
    c.member(&srl_bin_node::_field_name, "_field_name");
    c.member(&srl_bin_node::_class_id, "_class_id");
    c.member(&srl_bin_node::_class_version, "_class_version");
    c.set_post_internalize(&srl_bin_node::post_init_f);
}

trel::cls<srl_bin_node> srl_bin_node::kmv_class{"trel::srl_bin_node"};

const ext_node* srl_bin_node_delegate_rw::node() const { return _node ? _node->layout() : nullptr; }

srl_bin_node::srl_bin_node() = default;

// The field must not be null. Its class takes precedence over its description as the source of id
// and version; with neither, both keep their defaults.
srl_bin_node::srl_bin_node(srl_bin_node* parent, const field* f) : _field(f), _cls(f->cls()), _parent(parent)
{
    _field_name = f->name();
    if (f->cls()) {
        _class_id = f->cls()->clsid();
        _class_version = f->cls()->get_version();
    } else if (f->description()) {
        _class_id = f->description()->id();
        _class_version = f->description()->version();
    }
}

srl_bin_node::srl_bin_node(const cls_base& cls)
    : _cls(&cls), _class_id(cls.clsid()), _class_version(cls.get_version())
{
}

srl_bin_node::srl_bin_node(const type_desc& desc) : _class_id(desc.id()), _class_version(desc.version()) {}

srl_bin_node::~srl_bin_node() = default;

// Neutral defaults: sizes are 0, reading and writing do nothing, a node counts as one item, and
// internalizing from memory reports false.
object_size srl_bin_node::pre_ext(srl_bin_priv&, ptr_inserter&, const void*) const { return 0; }
object_size srl_bin_node::storage_size(const void*) const { return 0; }
object_size srl_bin_node::stored_size(const char*, std::size_t) const { return 0; }
void srl_bin_node::write(srl_bin_priv&, std::ostream&, const void*) const {}
void srl_bin_node::read(srl_bin_priv&, std::istream&, void*) const {}
std::uint64_t srl_bin_node::extract_item_count(const char*, std::size_t) const { return 1; }
bool srl_bin_node::internalize_from_mem(const char*, std::size_t, void*, std::uint64_t) const { return false; }

const void* srl_bin_node::ext_ptr(const void* object) const
{
    if (!object)
        return nullptr;
    if (_field)
        return _field->ext_ptr(object);
    // A node without a field but with a class is the value itself (an item
    // of a sequence of numbers).
    return _cls ? object : nullptr;
}

// Unlike ext_ptr(), this also gives null for a refused node, so nothing is stored into the object
// through a connection that was turned down.
void* srl_bin_node::int_ptr(void* object) const
{
    if (!object || _refused)
        return nullptr;
    if (_field)
        return _field->int_ptr(object);
    return _cls ? object : nullptr;
}

void srl_bin_node::reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type)
{
    // Null when the reconnector is not itself a node; root() then climbs the parents instead.
    _owner = dynamic_cast<srl_bin_node*>(&reconnector);
    // A refusal belongs to the previous connection, so each new attempt starts without it.
    _refused = false;
    if (_field_name.empty())
        throw exception_expected_field_name("srl_bin_node::reconnect() of " +
                                            (owner_type ? owner_type->clsid().text() : std::string()));
    // With no owner type the field and class of an earlier connection stay as they were.
    if (!owner_type)
        return;
    if (!owner_type->is_class()) {
        // An item of a container of a non-class type: the node is the value.
        _field = nullptr;
        _cls = owner_type;
        return;
    }
    cls_lin_reg& lins = cls_lin_reg::instance();
    // The class is initialised in the registry before its flattened fields are fetched.
    lins.init_cls(*owner_type);
    const cls_lin& lin = lins.get_cls(*owner_type);

    // A handler's rename is applied without a report.
    if (const trel::version_handler* vh = reconnector.version_handler()) {
        // The mapped name replaces _field_name itself, so the search below and later calls see the
        // new path.
        const mbr_id mapped = vh->get_mbr_mapping(mbr_id(_field_name.text()));
        if (mapped.text() != _field_name.text())
            _field_name = field_name(mapped.text());
    }
    std::uint32_t same_path = 0;
    for (const auto& f : lin.fields()) {
        // The counter advances only on a name match because of the short-circuit: with _path_index
        // 2, two matching fields are passed over and the third is taken.
        if (f->name() == _field_name && same_path++ == _path_index) {
            _field = f.get();
            _cls = f->cls();
            return;
        }
    }
    // Without a field the node must not take itself for the value: a class
    // left over from an earlier connection would make it write over the
    // object.
    _field = nullptr;
    _cls = nullptr;
    reconnector.node_lost(this);
}

// Paths a, b, a are numbered 0, 0, 1. Null entries are skipped and use up no number.
void srl_bin_node::number_same_paths(const std::vector<srl_bin_node*>& nodes)
{
    std::unordered_map<std::string, std::uint32_t> seen;
    for (srl_bin_node* n : nodes)
        if (n)
            n->_path_index = seen[n->_field_name.text()]++;
}

void srl_bin_node::hash_base(unsigned char* digest) const
{
    std::string text = _class_id.text();
    // Uses the connected field's path, not _field_name, so the digest of a node without a field
    // covers the class id alone.
    if (_field)
        text += _field->name().text();
    sha256().append(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
}

void srl_bin_node::calc_hash(unsigned char* digest) const { hash_base(digest); }

void srl_bin_node::print(std::ostream& os) const
{
    os << "   " << _class_id.text() << ' ' << _field_name.text() << '\n';
}

void srl_bin_node::update_parents(srl_bin_node* parent) { _parent = parent; }

void srl_bin_node::check_form() const
{
    // Looks up the dynamic type, so the message names the derived node class when it is registered
    // and plain "node" otherwise.
    const cls_base* c = cls_reg::find(typeid(*this));
    throw exception_read_failed("a " + (c ? c->clsid().text() : std::string("node")) + " (" + _class_id.text() +
                                ") cannot be a child in a serializer tree");
}

// Gives a column of fixed width, 8 characters, a space and 16 hex digits, whatever n is. The bytes
// 41 01 become "A." and "4101", each padded with spaces; bytes past the eighth are not shown.
std::string srl_bin_node::format(const char* bytes, unsigned long n) const
{
    static constexpr char digits[] = "0123456789abcdef";
    const unsigned long m = n < 8 ? n : 8;
    std::string text;
    std::string hex;
    for (unsigned long i = 0; i < m; ++i) {
        // std::isalpha is undefined for negative values other than EOF, which a plain char could
        // produce.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text += std::isalpha(byte) ? static_cast<char>(byte) : '.';
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    text.append(8 - m, ' ');
    hex.append(2 * (8 - m), ' ');
    return text + ' ' + hex;
}

srl_bin_node* srl_bin_node::root()
{
    if (_owner)
        return _owner;
    std::vector<srl_bin_node*> path;
    srl_bin_node* n = this;
    // Climbs until an ancestor knows its owner or has no parent. A node with neither is its own
    // root.
    while (!n->_owner && n->_parent) {
        path.push_back(n);
        n = n->_parent;
    }
    srl_bin_node* found = n->_owner ? n->_owner : n;
    // Caches the result in each node passed on the way, so their next call returns at once. The
    // cached value lasts until reconnect() sets _owner again; update_parents() does not clear it.
    for (srl_bin_node* p : path)
        p->_owner = found;
    return found;
}

void srl_bin_node::refuse(srl_bin_reconnector& reconnector)
{
    // Set before the report, so int_ptr() already gives null while the reconnector handles the
    // failure.
    _refused = true;
    reconnector.node_failed(this);
}

srl_bin_delegate_factory* srl_bin_node::delegate_factory()
{
    const srl_bin_node* r = root();
    // The factory is chosen by the root's class, not this node's own; a root with no class, or one
    // that is not a cls_class_base, gives null.
    const auto* c = dynamic_cast<const cls_class_base*>(r ? r->cls() : nullptr);
    return c ? srl_bin_reg::instance().get_delegate_factory(*c) : nullptr;
}

// Takes ownership of both delegates and destroys the previous ones; a null argument leaves that
// side without a delegate.
void srl_bin_node::set_delegates(std::unique_ptr<srl_bin_node_delegate_rw> rw,
                                 std::unique_ptr<srl_bin_node_delegate_ptr> ptr)
{
    _rw_delegate = std::move(rw);
    _ptr_delegate = std::move(ptr);
}

void srl_bin_node::clear_delegates()
{
    _rw_delegate.reset();
    _ptr_delegate.reset();
}

void srl_bin_node::init_own_delegates()
{
    // Either delegate may be absent. When both are there, the read-write one is initialised first.
    if (_rw_delegate)
        _rw_delegate->init();
    if (_ptr_delegate)
        _ptr_delegate->init();
}

} // namespace trel
