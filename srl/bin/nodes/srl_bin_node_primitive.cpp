/*
 * Stores a primitive in the number of bytes given by _size and reads it back into a member or
 * described value whose type may differ by now. _runtime_size is the width held in memory, and
 * use_converter weighs it against _size to decide whether a read may copy straight into the
 * target. Reconnection to a class or to a layout therefore sets _runtime_size first and the
 * converter after it. Writing has no conversion and demands equal widths, while reading goes
 * through a buffer and the converter when a direct copy is ruled out. A null value still takes up
 * its bytes in the stream.
 */
#include "srl/bin/nodes/srl_bin_node_primitive.h"

#include <cstring>
#include <sstream>
#include <string>

#include "platform/sha256.h"
#include "rfx/descriptors/cls_primitive.h"
#include "rfx/runtime/ext_node.h"
#include "rfx/runtime/internalized_primitive.h"
#include "rfx/types/type_desc.h"
#include <typeinfo>
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/srl_bin_reconnector.h"
#include "srl/srl_exceptions.h"
#include "srl/bin/write_bytes.h"

namespace trel {

namespace {

// The widest primitive: long double.
constexpr std::int64_t max_size = 16;

// Picks out the long double that occupies 16 bytes but holds its value in the first 10. The
// writers copy only those 10 and leave the padding zero, so that equal values give equal stored
// bytes.
bool is_long_double(const cls_id& id, object_size size)
{
    return size.value() == 16 && id.text() == type_name<long double>::name();
}

} // namespace

void srl_bin_node_primitive::kmv_class_init(trel::cls<srl_bin_node_primitive>& c)
{
    c.base<srl_bin_node>();
    // Only the stored width is registered. The run-time width, the converter and _copies depend on
    // the running member and are worked out again at reconnection.
    c.member(&srl_bin_node_primitive::_size, "_size");
}

trel::cls<srl_bin_node_primitive> srl_bin_node_primitive::kmv_class{"trel::srl_bin_node_primitive"};

srl_bin_node_primitive::srl_bin_node_primitive() = default;

srl_bin_node_primitive::srl_bin_node_primitive(srl_bin_node* parent, const field* f)
    : srl_bin_node_primitive(parent, f, std::int64_t(f->size()))
{
}

srl_bin_node_primitive::srl_bin_node_primitive(srl_bin_node* parent, const field* f, object_size size)
    : srl_bin_node(parent, f), _size(size), _runtime_size(size)
{
    // The node is built from the running class, so the stored and the run-time type are the same
    // on both sides.
    use_converter(converter_factory().create(class_id(), size, class_id(), size));
    create_delegate();
}

srl_bin_node_primitive::~srl_bin_node_primitive() = default;

// Every change of _size or _runtime_size has to be followed by a call of this, as _copies is
// computed only here. A stored width of 4 and a member of 8 bytes leave _copies false, so the
// value goes through the converter. A null converter clears it too.
void srl_bin_node_primitive::use_converter(std::unique_ptr<converter> c)
{
    _converter = std::move(c);
    const auto* same = _converter ? _converter->as_same() : nullptr;
    _copies = same && std::int64_t(same->size()) == _size.value() && _runtime_size == _size && _size.value() >= 1 &&
              _size.value() <= max_size;
}

object_size srl_bin_node_primitive::stored_size(const char*, std::size_t avail) const
{
    // internalize_from_mem relies on this check before it copies from the buffer.
    if (_size.value() < 0 || std::uint64_t(_size.value()) > avail)
        throw exception_read_failed("stored " + class_id().text() + " runs past the end of the body");
    return _size;
}

std::uint64_t srl_bin_node_primitive::min_stored_size() const
{
    // The result is unsigned, so a negative size is turned into 0 here; -1 would otherwise become
    // the largest possible minimum.
    return _size.value() > 0 ? std::uint64_t(_size.value()) : 0;
}

void srl_bin_node_primitive::check_form() const
{
    const std::int64_t s = _size.value();
    // A table size of 0 means the factory lists no width for this class, and then only the range
    // from 1 to 16 applies. Otherwise the claim must match: 8 bytes for a class listed with 4 is
    // refused.
    const std::size_t table = converter_factory::table_size(class_id());
    if (s < 1 || s > max_size || (table != 0 && std::size_t(s) != table))
        throw exception_read_failed("primitive node " + get_fieldname().text() + " of " + class_id().text() +
                                    " claims a size of " + std::to_string(s) + " bytes");
}

void srl_bin_node_primitive::reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type)
{
    srl_bin_node::reconnect(reconnector, owner_type);
    check_types(reconnector);
    create_delegate();
}

void srl_bin_node_primitive::check_types(srl_bin_reconnector& reconnector)
{
    // Item nodes of a container have a class but no field: they need a
    // converter as much as field nodes do.
    if (!cls())
        return;
    if (!cls()->is_primitive()) {
        // Without a converter _copies is false as well, so a later read into this member throws
        // instead of putting primitive bytes into something that is not a primitive.
        use_converter(nullptr);
        refuse(reconnector);
        return;
    }
    // Set before use_converter, which compares it with _size.
    _runtime_size = std::int64_t(dynamic_cast<const cls_primitive_base&>(*cls()).get_size());
    use_converter(converter_factory().create(class_id(), _size, cls()->clsid(), _runtime_size));
    // The converter is already in place here, whatever the cast rules say below. They only decide
    // whether a changed type is reported as a cast, accepted or refused.
    if (class_id() == cls()->clsid())
        return;
    switch (reconnector.cast_rules().on_change(srl_cast_rules::change::primitives)) {
    case srl_cast_rules::outcome::report_cast:
        reconnector.node_cast(this);
        break;
    case srl_cast_rules::outcome::accept:
        break;
    case srl_cast_rules::outcome::report_failed:
        refuse(reconnector);
        break;
    }
}

// Asks for more than a converter that keeps the bytes: the class id must also equal the member's,
// so a node without a class gives false.
bool srl_bin_node_primitive::reads_raw() const
{
    const auto* same = _converter ? _converter->as_same() : nullptr;
    return same && std::int64_t(same->size()) == _size.value() && cls() && class_id() == cls()->clsid();
}

// Long double is left out because write clears its padding, which a plain copy of the memory would
// not do.
bool srl_bin_node_primitive::writes_raw() const
{
    return !rw_delegate() && reads_raw() && _runtime_size == _size && _size.value() >= 1 &&
           _size.value() <= max_size && !is_long_double(class_id(), _size);
}

void srl_bin_node_primitive::write(srl_bin_priv& priv, std::ostream& os, const void* value) const
{
    if (rw_delegate()) {
        rw_delegate()->write(priv, os, value);
        return;
    }
    const std::int64_t s = _size.value();
    if (s < 1 || s > max_size)
        throw exception_kmv_srl_base("cannot write a primitive of " + std::to_string(s) + " bytes");
    // Only a serializer built from the running class writes objects; a
    // reconnected one whose member changed type cannot.
    if (value && _runtime_size != _size)
        throw exception_kmv_srl_base("cannot write " + get_fieldname().text() + ": stored as " +
                                     std::to_string(s) + " bytes, held in " +
                                     std::to_string(_runtime_size.value()));
    // The zeroes are what a null value is stored as, and they also fill the padding of a long
    // double, of which only 10 bytes are copied.
    char bytes[max_size] = {};
    if (value)
        std::memcpy(bytes, value, is_long_double(class_id(), _size) ? 10 : std::size_t(s));
    write_bytes(os, bytes, s);
}

void srl_bin_node_primitive::read(srl_bin_priv& priv, std::istream& is, void* value) const
{
    if (rw_delegate()) {
        rw_delegate()->read(priv, is, value);
        return;
    }
    const std::int64_t s = _size.value();
    if (s < 1 || s > max_size)
        throw exception_read_failed("primitive node " + get_fieldname().text() + " claims a size of " +
                                    std::to_string(s) + " bytes");
    // The common case of an unchanged type: the bytes go straight into the member, with neither
    // buffer nor converter.
    if (_copies && value) {
        priv.read(is, value, std::uint64_t(s));
        return;
    }
    char bytes[max_size];
    // The bytes are taken from the stream before value is tested, so a dropped value still moves
    // the stream on by s bytes.
    priv.read(is, bytes, std::uint64_t(s));
    if (!value)
        return;
    if (!_converter)
        throw exception_read_failed("primitive node " + get_fieldname().text() + " has no conversion to " +
                                    (cls() ? cls()->clsid().text() : std::string("its member")));
    (*_converter)(bytes, static_cast<char*>(value));
}

bool srl_bin_node_primitive::internalize_from_mem(const char* stored, std::size_t avail, void* out,
                                                  std::uint64_t) const
{
    const std::int64_t s = stored_size(stored, avail).value();
    if (s > max_size)
        throw exception_read_failed("primitive node " + get_fieldname().text() + " claims a size of " +
                                    std::to_string(s) + " bytes");
    // Copies the stored form without conversion, so out needs room for _size bytes, whatever the
    // width of the running member.
    std::memcpy(out, stored, std::size_t(s));
    return true;
}

void srl_bin_node_primitive::calc_hash(unsigned char* digest) const
{
    hash_base(digest);
    // The width goes into the digest as 8 bytes of its own, so a type stored in 4 bytes and one
    // stored in 8 differ even under the same name.
    const std::int64_t s = _size.value();
    unsigned char bytes[8];
    std::memcpy(bytes, &s, 8);
    sha256().append(bytes, 8, digest);
}

void srl_bin_node_primitive::print(std::ostream& os) const
{
    // The size is printed in bits: a stored width of 4 bytes appears as (32).
    os << "   " << class_id().text() << ' ' << get_fieldname().text() << " (" << _size.value() * 8 << ")\n";
    os.flush();
}

void srl_bin_node_primitive::clear_nodes() { layout(nullptr); }

void srl_bin_node_primitive::reconnect_nodes(const ext_node* l)
{
    if (!l)
        return;
    const type_desc* t = l->type();
    // Another kind of value stays unconnected: the node's values are then
    // read and dropped.
    if (!t || !t->is_primitive())
        return;
    const object_size runtime = std::int64_t(t->layout_size());
    // Created before anything in the node changes, so if the factory throws, the old width and
    // converter still belong together.
    std::unique_ptr<converter> c = converter_factory().create(class_id(), _size, t->id(), runtime);
    _runtime_size = runtime;
    use_converter(std::move(c));
    layout(l);
}

object_size srl_bin_node_primitive::pre_ext_nodes(id_inserter&, const internalized_object&) const { return _size; }

void srl_bin_node_primitive::write_ext_node(srl_bin_priv&, std::ostream& os, const internalized_object& value) const
{
    const std::int64_t s = _size.value();
    if (s < 1 || s > max_size)
        throw exception_kmv_srl_base("cannot write a primitive of " + std::to_string(s) + " bytes");
    char bytes[max_size] = {};
    if (!value.isnull()) {
        // Only a serializer built for this layout writes run-time objects;
        // one whose stored type differs from the layout's cannot.
        if (_runtime_size != _size)
            throw exception_kmv_srl_base("cannot write " + get_fieldname().text() + ": stored as " +
                                         std::to_string(s) + " bytes, laid out in " +
                                         std::to_string(_runtime_size.value()));
        internalized_primitive_any(value).get(bytes, is_long_double(class_id(), _size) ? 10 : std::size_t(s));
    }
    write_bytes(os, bytes, s);
}

void srl_bin_node_primitive::read_ext_node(srl_bin_priv& priv, std::istream& is, internalized_object& value) const
{
    const std::int64_t s = _size.value();
    if (s < 1 || s > max_size)
        throw exception_read_failed("primitive node " + get_fieldname().text() + " claims a size of " +
                                    std::to_string(s) + " bytes");
    if (_copies && !value.isnull()) {
        priv.read(is, value.data(), std::uint64_t(s));
        return;
    }
    char stored[max_size];
    // As in read, the bytes are consumed even if the value is null.
    priv.read(is, stored, std::uint64_t(s));
    if (value.isnull())
        return;
    // The run-time width is checked because the converter writes that many bytes into a buffer of
    // 16.
    if (!_converter || _runtime_size.value() < 1 || _runtime_size.value() > max_size)
        throw exception_read_failed("primitive node " + get_fieldname().text() + " has no conversion to its layout");
    // Converted into a buffer of its own: the stored and the laid-out type
    // may differ in size.
    char converted[max_size] = {};
    (*_converter)(stored, converted);
    // The length is that of the laid-out type: for a value stored in 4 bytes and laid out in 8, 4
    // bytes were read and 8 are set.
    internalized_primitive_any(value).set(converted, std::size_t(_runtime_size.value()));
}

void srl_bin_node_primitive::create_delegate() { make_delegates(*this); }

// Gives the address of the bytes, a space and two hex digits per byte, high half first, so the
// bytes 10 and 255 end the text as 0aff.
std::string to_str(const char* bytes, std::size_t length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::ostringstream os;
    os << '@' << static_cast<const void*>(bytes) << ' ';
    for (std::size_t i = 0; i < length; ++i) {
        // Unsigned, because a negative char would shift to a negative index into digits.
        const auto b = static_cast<unsigned char>(bytes[i]);
        os << digits[b >> 4] << digits[b & 0xF];
    }
    return os.str();
}

} // namespace trel
