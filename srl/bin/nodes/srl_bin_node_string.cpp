/*
 * Stores string members, narrow or wide, and loads them back from a stream, from stored bytes in
 * memory, or as run-time values. For a live member, sizing, writing and reading hand over to the
 * delegate when there is one, so all three must make the same choice for the size to match the
 * bytes. Both stream readers end in read_value(), which bounds the count before the string grows;
 * methods working on stored bytes rely on stored_count() for that. A null value is sized and
 * written as an empty string.
 */
#include "srl/bin/nodes/srl_bin_node_string.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "rfx/descriptors/cls_string.h"
#include "rfx/runtime/ext_node_leaf.h"
#include "rfx/runtime/internalized_string.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/srl_bin_reconnector.h"
#include "srl/srl_exceptions.h"
#include "srl/bin/write_bytes.h"

namespace trel {

namespace {

// A null descriptor fails the cast too, so it ends in std::bad_cast just like a descriptor of
// another class.
template <class S>
const cls<S>& string_cls(const cls_base* c)
{
    if (const auto* s = dynamic_cast<const cls<S>*>(c))
        return *s;
    throw std::bad_cast();
}

[[noreturn]] void too_long()
{
    throw std::length_error("cannot create std::vector larger than max_size()");
}

} // namespace

template <class S>
void srl_bin_node_string<S>::kmv_class_init(trel::cls<srl_bin_node_string>& c)
{
    c.template base<srl_bin_node>();
}

template <>
trel::cls<srl_bin_node_string<std::string>> srl_bin_node_string<std::string>::kmv_class{
    "trel::srl_bin_node_string<std::string>"};
template <>
trel::cls<srl_bin_node_string<std::wstring>> srl_bin_node_string<std::wstring>::kmv_class{
    "trel::srl_bin_node_string<std::wstring>"};

// The default constructor makes no such call: a node built that way gets its delegates in
// reconnect().
template <class S>
srl_bin_node_string<S>::srl_bin_node_string(srl_bin_node* parent, const field* f) : srl_bin_node(parent, f)
{
    create_delegate();
}

// A string points to no other objects, so nothing goes into the inserter.
template <class S>
object_size srl_bin_node_string<S>::pre_ext(srl_bin_priv&, ptr_inserter&, const void* value) const
{
    return storage_size(value);
}

template <class S>
object_size srl_bin_node_string<S>::storage_size(const void* value) const
{
    if (rw_delegate())
        return rw_delegate()->storage_size(value);
    // Must agree with write(): three wide characters take 8 + 4 * 3 = 20 bytes, a null value 8.
    const std::size_t n = value ? string_cls<S>(cls()).get_string_size(value) : 0;
    return std::int64_t(8 + width * n);
}

template <class S>
std::uint64_t srl_bin_node_string<S>::stored_count(const char* stored, std::size_t avail) const
{
    std::int64_t n = 0;
    // Has to come first: with fewer than 8 bytes, avail - 8 below would wrap to a huge number.
    if (avail < 8)
        throw exception_read_failed("stored string " + get_fieldname().text() + " runs past the end of the body");
    std::memcpy(&n, stored, 8);
    // Dividing the room avoids overflow in width * n. With avail 20 and width 4, at most (20 - 8)
    // / 4 = 3 characters are accepted. Bytes left over after the string are no error.
    if (n < 0 || std::uint64_t(n) > (avail - 8) / width)
        throw exception_read_failed("stored string " + get_fieldname().text() + " of " + std::to_string(n) +
                                    " characters runs past the end of the body");
    return std::uint64_t(n);
}

template <class S>
object_size srl_bin_node_string<S>::stored_size(const char* stored, std::size_t avail) const
{
    return std::int64_t(8 + width * stored_count(stored, avail));
}

template <class S>
std::uint64_t srl_bin_node_string<S>::extract_item_count(const char* stored, std::size_t avail) const
{
    return stored_count(stored, avail);
}

template <class S>
bool srl_bin_node_string<S>::internalize_from_mem(const char* stored, std::size_t avail, void* out,
                                                  std::uint64_t) const
{
    // Checked before the resize, so a damaged count raises an error instead of asking for a huge
    // string.
    const std::uint64_t n = stored_count(stored, avail);
    S& s = *static_cast<S*>(out);
    s.resize(n);
    if (n)
        std::memcpy(s.data(), stored + 8, width * n);
    return true;
}

template <class S>
void srl_bin_node_string<S>::reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type)
{
    srl_bin_node::reconnect(reconnector, owner_type);
    // The characters are written straight into the member: it must be a
    // string of this width.
    if (cls() && !dynamic_cast<const trel::cls<S>*>(cls()))
        refuse(reconnector);
    create_delegate();
}

template <class S>
void srl_bin_node_string<S>::write(srl_bin_priv& priv, std::ostream& os, const void* value) const
{
    if (rw_delegate()) {
        rw_delegate()->write(priv, os, value);
        return;
    }
    const std::int64_t n = value ? std::int64_t(string_cls<S>(cls()).get_string_size(value)) : 0;
    write_bytes(os, &n, 8);
    if (n)
        write_bytes(os, static_cast<const S*>(value)->data(), width * n);
}

template <class S>
void srl_bin_node_string<S>::read(srl_bin_priv& priv, std::istream& is, void* value) const
{
    if (rw_delegate()) {
        rw_delegate()->read(priv, is, value);
        return;
    }
    read_value(priv, is, static_cast<S*>(value));
}

template <class S>
void srl_bin_node_string<S>::read_value(srl_bin_priv& priv, std::istream& is, S* value) const
{
    std::int64_t n = 0;
    priv.read(is, &n, 8);
    if constexpr (width == 1) {
        if (n < 0)
            too_long();
    } else {
        // A negative count turns into a value of 2^63 or more and is caught here too. The largest
        // count let through gives 4 * (2^61 - 1) = 2^63 - 4 bytes, so the product below cannot
        // wrap.
        if (std::uint64_t(n) > (std::uint64_t(1) << 61) - 1)
            too_long();
    }
    const std::uint64_t bytes = width * std::uint64_t(n);
    // Comes before any resize or skip: the count is stored data and must not decide an allocation
    // until it is known to fit the record.
    if (bytes > std::uint64_t(priv.read_limit()))
        throw exception_read_failed("stored string " + get_fieldname().text() + " of " + std::to_string(n) +
                                    " characters runs past the end of the record");
    // The characters are still consumed, so that the stream stands at whatever follows the string.
    if (!value) {
        priv.skip(is, bytes);
        return;
    }
    if constexpr (width == 1) {
        // Copied once, from where the record lies, without first filling
        // the string with zeros.
        if (const char* at = priv.read_in_place(is, bytes)) {
            // A string that must grow is made anew: assign's general path
            // (overlap, keeping a prefix) costs more than the copy.
            if (value->capacity() >= std::size_t(n))
                value->assign(at, std::size_t(n));
            else
                *value = S(at, std::size_t(n));
            return;
        }
    }
    // Reached by wide strings, and by narrow ones when read_in_place() gave no pointer. The resize
    // must come first, as the read fills the string's own buffer.
    value->resize(std::size_t(n));
    priv.read(is, value->data(), bytes);
}

template <class S>
void srl_bin_node_string<S>::clear_nodes()
{
    layout(nullptr);
}

// A layout of any other kind casts to null, which leaves the node as clear_nodes() does.
template <class S>
void srl_bin_node_string<S>::reconnect_nodes(const ext_node* l)
{
    layout(dynamic_cast<const ext_node_string<S>*>(l));
}

// The run-time value methods, from here to read_ext_node(), do not consult the delegate: they use
// the plain count and characters, and this size must match what write_ext_node() puts out.
template <class S>
object_size srl_bin_node_string<S>::pre_ext_nodes(id_inserter&, const internalized_object& value) const
{
    const std::size_t n = value.isnull() ? 0 : internalized_string<S>(value).value().size();
    return std::int64_t(8 + width * n);
}

template <class S>
void srl_bin_node_string<S>::write_ext_node(srl_bin_priv&, std::ostream& os, const internalized_object& value) const
{
    const S* s = value.isnull() ? nullptr : &internalized_string<S>(value).value();
    const std::int64_t n = s ? std::int64_t(s->size()) : 0;
    write_bytes(os, &n, 8);
    if (n)
        write_bytes(os, s->data(), width * n);
}

template <class S>
void srl_bin_node_string<S>::read_ext_node(srl_bin_priv& priv, std::istream& is, internalized_object& value) const
{
    read_value(priv, is, value.isnull() ? nullptr : &internalized_string<S>(value).value());
}

template <class S>
void srl_bin_node_string<S>::create_delegate()
{
    make_delegates(*this);
}

// The member functions are defined in this file, so these lines supply the code that the header's
// extern declarations refer to. Another string type would need its own line here and its own
// kmv_class.
template class srl_bin_node_string<std::string>;
template class srl_bin_node_string<std::wstring>;

} // namespace trel
