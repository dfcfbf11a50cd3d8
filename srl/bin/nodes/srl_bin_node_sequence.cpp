/*
 * Turns a container into an 8-byte count followed by its items and back, passing each item through
 * the leaf nodes in _nodes. pre_ext sizes the value and gathers pointers, write sends the items in
 * that same order, and read fills the container by block, by index or through a staged insert
 * iterator. Live values go through the class descriptor, internalized ones through the layouts
 * that reconnect_nodes sets up. Where a delegate is set, storage_size, pre_ext, write and read
 * hand over to it. Offsets in stored bytes are multiplied out for items of static size and
 * otherwise found by stepping.
 */
#include "srl/bin/nodes/srl_bin_node_sequence.h"

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/sha256.h"
#include "rfx/descriptors/cls_array_base.h"
#include "rfx/descriptors/cls_primitive.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/runtime/ext_node_containers.h"
#include "rfx/runtime/internalized_views.h"
#include "rfx/descriptors/sequence_iterators.h"
#include "rfx/types/type_desc.h"
#include "rfx/types/type_desc_containers.h"
#include "srl/bin/insert_hook.h"
#include "srl/bin/item_layouts.h"
#include "srl/bin/node_sizes.h"
#include "srl/bin/nodes/srl_bin_node_map.h"
#include "srl/bin/nodes/srl_bin_node_primitive.h"
#include "srl/bin/nodes/srl_bin_node_string.h"
#include "srl/bin/sorted_entries.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/srl_bin_reconnector.h"
#include "srl/srl_exceptions.h"
#include "srl/bin/write_bytes.h"

namespace trel {

namespace {

// A descriptor's kind is told by its own is_* answer, which only that
// kind's base class gives: no run-time cast per value written or read.
const cls_sequence_base& as_sequence(const cls_base* c)
{
    if (c && c->is_sequence())
        return static_cast<const cls_sequence_base&>(*c);
    throw std::bad_cast();
}

// Calls f with the address of every item, in the container's order.
template <class F>
void for_each_item(const cls_sequence_base& seq, const void* value, F f)
{
    if (const cls_array_base* arr = as_array(&seq)) {
        const std::uint64_t n = arr->get_sequence_size(value);
        for (std::uint64_t i = 0; i < n; ++i)
            f(arr->get_const_item(value, i));
        return;
    }
    // The iterator belongs to this function and is deleted with it; a null one counts as a
    // container without items.
    std::unique_ptr<sequence_const_iterator_base> it(seq.get_iterator(value));
    while (it && it->has_next())
        f(it->next());
}

} // namespace

void empty_container(const cls_base& container, void* value)
{
    // The container is ended and built anew at the same address, so value must hold a constructed
    // one on entry.
    container.destruct(value);
    container.create(value);
}

std::uint64_t stored_item_count(const char* stored, std::size_t avail, std::uint64_t min_item)
{
    if (avail < 8)
        throw exception_read_failed("stored container runs past the end of the body");
    std::uint64_t count = 0;
    std::memcpy(&count, stored, 8);
    // Checked before the count is used in a product or a loop. With avail 28 and min_item 4, 20
    // bytes follow the count, so 5 items can fit and a count of 6 is refused.
    if (count > srl_bin_priv::max_items(avail - 8, min_item))
        throw exception_read_failed("stored container of " + std::to_string(count) +
                                    " items runs past the end of the body");
    return count;
}

std::uint64_t stored_items_size(const std::vector<srl_bin_node*>& first, const std::vector<srl_bin_node*>* second,
                                const char* stored, std::size_t avail, std::uint64_t count)
{
    std::uint64_t pos = 0;
    // A leaf's size is known only from its own bytes, so each leaf starts where the one before
    // ended. Items of 12 and 9 bytes give 21, the offset of a third. With second given, both lists
    // are stepped in turn for every item.
    auto step = [&](const std::vector<srl_bin_node*>& nodes) {
        for (const srl_bin_node* n : nodes)
            pos += std::uint64_t(n->stored_size(stored + pos, avail - pos).value());
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        step(first);
        if (second)
            step(*second);
    }
    return pos;
}

void srl_bin_node_sequence::kmv_class_init(trel::cls<srl_bin_node_sequence>& c)
{
    // _item_size and _item_layouts are not registered: the first is worked out again from the
    // nodes, the second belongs to the run-time container connected to.
    c.base<srl_bin_node>();
    c.member(&srl_bin_node_sequence::_nodes, "_nodes");
    c.member(&srl_bin_node_sequence::_items_have_static_size, "_items_have_static_size");
    c.member(&srl_bin_node_sequence::_items_have_pointers, "_items_have_pointers");
}

trel::cls<srl_bin_node_sequence> srl_bin_node_sequence::kmv_class{"trel::srl_bin_node_sequence"};

srl_bin_node_sequence::srl_bin_node_sequence() = default;

srl_bin_node_sequence::srl_bin_node_sequence(srl_bin_node* parent, const field* f) : srl_bin_node(parent, f)
{
    create_delegate();
}

srl_bin_node_sequence::~srl_bin_node_sequence()
{
    // The item nodes are owned here. release_nodes empties the list without deleting, for when
    // they are to outlive this node.
    for (srl_bin_node* n : _nodes)
        delete n;
}

std::uint64_t srl_bin_node_sequence::min_item_size() const { return node_sizes::least(_nodes); }

std::uint64_t srl_bin_node_sequence::item_size() const
{
    // Items of static size: every leaf takes exactly its least size.
    std::uint64_t size = _item_size.load(std::memory_order_relaxed);
    // 0 means not worked out yet. Threads that meet here compute the same number from the same
    // nodes, so relaxed order is enough and a double store does no harm. The value is kept, so the
    // nodes must be complete before the first call.
    if (size == 0) {
        size = min_item_size();
        _item_size.store(size, std::memory_order_relaxed);
    }
    return size;
}

object_size srl_bin_node_sequence::storage_size(const void* value) const
{
    if (rw_delegate())
        return rw_delegate()->storage_size(value);
    const cls_sequence_base& seq = as_sequence(cls());
    const std::uint64_t count = seq.get_sequence_size(value);
    // Three items of 4 bytes take 8 + 3 * 4 = 20 bytes, without a look at any of them.
    if (_items_have_static_size)
        return std::int64_t(8 + count * node_sizes::fixed(_nodes));
    std::int64_t size = 8;
    // The sum is the same in any order, so the items are not sorted here as they are in pre_ext
    // and write.
    for_each_item(seq, value, [&](const void* item) {
        for (const srl_bin_node* n : _nodes)
            size += n->storage_size(n->ext_ptr(item)).value();
    });
    return size;
}

object_size srl_bin_node_sequence::pre_ext(srl_bin_priv& priv, ptr_inserter& out, const void* value) const
{
    if (rw_delegate())
        return rw_delegate()->pre_ext(priv, out, value);
    const cls_sequence_base& seq = as_sequence(cls());
    const std::uint64_t count = seq.get_sequence_size(value);
    // A static size alone is not enough for the short cut: items with pointers have to be visited
    // so that their nodes can insert the pointed objects into out.
    if (_items_have_static_size && !_items_have_pointers)
        return std::int64_t(8 + count * node_sizes::fixed(_nodes));
    std::int64_t size = 8;
    // In the order written: the objects met first get their ids first.
    for_each_item_as_stored(priv, seq, value, [&](const void* item) {
        for (const srl_bin_node* n : _nodes)
            size += n->pre_ext(priv, out, n->ext_ptr(item)).value();
    });
    return size;
}

object_size srl_bin_node_sequence::stored_size(const char* stored, std::size_t avail) const
{
    const std::uint64_t count = stored_item_count(stored, avail, min_item_size());
    if (_items_have_static_size)
        return std::int64_t(8 + count * item_size());
    // avail - 8 cannot wrap round, since stored_item_count has thrown for fewer than 8 bytes.
    return std::int64_t(8 + stored_items_size(_nodes, nullptr, stored + 8, avail - 8, count));
}

std::uint64_t srl_bin_node_sequence::extract_item_count(const char* stored, std::size_t avail) const
{
    return stored_item_count(stored, avail, min_item_size());
}

bool srl_bin_node_sequence::internalize_from_mem(const char* stored, std::size_t avail, void* out,
                                                 std::uint64_t index) const
{
    const std::uint64_t count = stored_item_count(stored, avail, min_item_size());
    if (index >= count || _nodes.empty())
        return false;
    // Index 2 of items of 4 bytes lies at 8 + 2 * 4 = 16. For items of varying size, index is
    // passed as the count, so the walk covers just the items before the wanted one and ends at its
    // first byte.
    const std::uint64_t offset =
        8 + (_items_have_static_size ? index * item_size()
                                     : stored_items_size(_nodes, nullptr, stored + 8, avail - 8, index));
    return _nodes.front()->internalize_from_mem(stored + offset, avail - offset, out, 0);
}

void srl_bin_node_sequence::reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type)
{
    srl_bin_node::reconnect(reconnector, owner_type);
    // Stays null when neither the member's class nor the stored description gives an item type, or
    // when the member was refused; the item nodes are then not reconnected.
    const cls_base* item = nullptr;
    if (cls()) {
        // A member that is no longer a sequence cannot take the items.
        if (const auto* seq = dynamic_cast<const cls_sequence_base*>(cls()))
            item = seq->get_item_t();
        else
            refuse(reconnector);
    } else if (const auto* d = layout() ? dynamic_cast<const type_desc_sequence*>(layout()->type()) : nullptr) {
        // Without a run-time class, the item class is looked up from the item type in the
        // description.
        item = &cls_reg::get_cls(d->item_type());
    }
    number_same_paths(_nodes);
    if (item)
        for (srl_bin_node* n : _nodes)
            n->reconnect(reconnector, item);
    // Comes last, when this node and its item nodes have been reconnected.
    create_delegate();
}

void srl_bin_node_sequence::write(srl_bin_priv& priv, std::ostream& os, const void* value) const
{
    if (rw_delegate()) {
        rw_delegate()->write(priv, os, value);
        return;
    }
    const cls_sequence_base& seq = as_sequence(cls());
    const std::uint64_t count = seq.get_sequence_size(value);
    // The count goes out for an empty sequence too, which then consists of these 8 bytes alone.
    write_bytes(os, &count, 8);
    if (count == 0)
        return;
    // Numbers held side by side go out in one piece, as the reader takes
    // them in.
    if (const cls_array_base* arr = as_array(&seq); arr && bulk_writable(*arr, value, count)) {
        write_bytes(os, arr->get_const_item(value, 0), count * item_size());
        return;
    }
    for_each_item_as_stored(priv, seq, value, [&](const void* item) {
        for (const srl_bin_node* n : _nodes)
            n->write(priv, os, n->ext_ptr(item));
    });
}

template <class F>
void srl_bin_node_sequence::for_each_item_as_stored(srl_bin_priv& priv, const cls_sequence_base& seq,
                                                    const void* value, F f) const
{
    if (keeps_stored_order(seq)) {
        for_each_item(seq, value, f);
        return;
    }
    // Each item is first written into a key, the keys are sorted, and f then gets the items in key
    // order. An order by address would change from run to run, and equal sets would give different
    // bytes. The item addresses must stay valid until the second pass is over.
    sorted_entries sorted;
    for_each_item(seq, value, [&](const void* item) {
        for (const srl_bin_node* n : _nodes)
            n->write(priv, sorted.key_bytes(), n->ext_ptr(item));
        sorted.end_key(item, nullptr);
    });
    sorted.for_each([&](const void* item, const void*) { f(item); });
}

bool srl_bin_node_sequence::bulk_readable(const cls_base* item) const
{
    // One block can stand for the items only if a single node covers each of them; with two
    // leaves, the stored bytes would have to be dealt out between them.
    if (!item || !item->is_primitive() || _nodes.size() != 1)
        return false;
    // The node's class must be the item class itself. A number inside a class item fails this test
    // and is left to bulk_readable_wrapped.
    const auto* p = _nodes.front() ? _nodes.front()->as_primitive() : nullptr;
    // Stored items of another type or size are converted one by one.
    return p && !p->refused() && p->cls() == item && p->reads_raw() && !p->rw_delegate();
}

bool srl_bin_node_sequence::bulk_readable_wrapped(const cls_array_base& arr, void* value, std::uint64_t count) const
{
    const srl_bin_node_primitive* p = wrapped_number();
    if (!p || count == 0)
        return false;
    // The number has to start where the item starts, or a block laid over the items would miss it.
    char* first = static_cast<char*>(arr.get_item(value, 0));
    if (!first || p->int_ptr(first) != first)
        return false;
    return side_by_side(*p, [&](std::uint64_t i) -> const char* { return static_cast<char*>(arr.get_item(value, i)); },
                        count);
}

bool srl_bin_node_sequence::bulk_writable(const cls_array_base& arr, const void* value, std::uint64_t count) const
{
    if (count == 0)
        return false;
    // bulk_readable has already shown that the only node is a primitive one, which makes the
    // static cast valid. What it does not cover is the writing side, such as padding that must be
    // cleared.
    if (bulk_readable(arr.get_item_t()))
        return static_cast<const srl_bin_node_primitive*>(_nodes.front())->writes_raw();
    const srl_bin_node_primitive* p = wrapped_number();
    if (!p || !p->writes_raw())
        return false;
    const void* first = arr.get_const_item(value, 0);
    if (!first || p->ext_ptr(first) != first)
        return false;
    return side_by_side(*p, [&](std::uint64_t i) { return static_cast<const char*>(arr.get_const_item(value, i)); },
                        count);
}

const srl_bin_node_primitive* srl_bin_node_sequence::wrapped_number() const
{
    // Items of a class that holds one number and nothing else (object ids,
    // versions): a reply lists thousands of them. Taken in one piece only
    // when the number is the whole item, items lying side by side, so that
    // the bytes are exactly those the items one by one would give.
    if (_nodes.size() != 1)
        return nullptr;
    const auto* p = _nodes.front() ? _nodes.front()->as_primitive() : nullptr;
    if (!p || p->refused() || p->rw_delegate() || !p->cls() || !p->cls()->is_primitive() || !p->reads_raw())
        return nullptr;
    // This size serves as the stride between items in side_by_side and in the block's length, so 0
    // is of no use.
    const std::uint64_t size = item_size();
    if (size == 0 || size != p->min_stored_size())
        return nullptr;
    return p;
}

template <class At>
bool srl_bin_node_sequence::side_by_side(const srl_bin_node_primitive& p, At item_at, std::uint64_t count) const
{
    const std::uint64_t size = item_size();
    const char* first = item_at(0);
    if (count > 1) {
        // The last item before the first: taking it may grow the sequence
        // and move its items.
        const char* last = item_at(count - 1);
        first = item_at(0);
        // With three 8-byte numbers, the last must begin 2 * 8 = 16 bytes after the first. Items
        // that hold 8 more bytes lie 16 apart, give 32 and are refused. A last item below the
        // first wraps to a huge distance and is refused as well.
        if (!last || std::uint64_t(last - first) != (count - 1) * size)
            return false;
        // The stride is the number's size: the class is nothing but it.
        if (item_at(1) - first != std::ptrdiff_t(size))
            return false;
    } else {
        // A single item: its number must fill it. Only a primitive's
        // descriptor says it is one.
        const cls_base* number = p.cls();
        if (!number || !number->is_primitive() || static_cast<const cls_primitive_base*>(number)->get_size() != size)
            return false;
    }
    return true;
}

void srl_bin_node_sequence::read_items(srl_bin_priv& priv, std::istream& is, void* item) const
{
    for (const srl_bin_node* n : _nodes)
        n->read(priv, is, n->int_ptr(item));
}

void srl_bin_node_sequence::read(srl_bin_priv& priv, std::istream& is, void* value) const
{
    if (rw_delegate()) {
        rw_delegate()->read(priv, is, value);
        return;
    }
    const std::uint64_t count = priv.read_count(is, min_item_size());
    const cls_sequence_base* seq =
        value && cls() && cls()->is_sequence() ? static_cast<const cls_sequence_base*>(cls()) : nullptr;
    const cls_array_base* arr = as_array(seq);
    // A fixed array cannot grow. Five items stored for an array of four are all read past, and the
    // array keeps its values; three stored items set the first three and leave the fourth as it
    // was.
    if (arr && arr->is_static() && count > arr->get_sequence_size())
        seq = arr = nullptr;
    // With nothing to fill, the items are still read, against a null address, so that the stream
    // stands behind them for whatever is stored next.
    if (!seq) {
        for (std::uint64_t i = 0; i < count; ++i)
            read_items(priv, is, nullptr);
        return;
    }
    // The stored items replace what the container held: an object read
    // again from the server must equal the stored copy, not merge with the
    // copy it had.
    if (!arr || !arr->is_static())
        empty_container(*seq, value);
    if (arr) {
        // Room for every item first: pointer fields of items are queued by
        // address, so the items must not move while the vector is read.
        const cls_base* item = arr->get_item_t();
        arr->set_sequence_capacity(value, count);
        if (count != 0 && bulk_readable(item)) {
            // Called for its effect: capacity gives room but no items, and asking for the last one
            // brings the vector to count items. It must come before item 0 is asked for as the
            // target of the block.
            arr->get_item(value, count - 1);
            priv.read(is, arr->get_item(value, 0), count * item_size());
            return;
        }
        // On success this has also asked for the last item, so the block has count items to land
        // in. On failure the loop below fills the items one by one.
        if (bulk_readable_wrapped(*arr, value, count)) {
            priv.read(is, arr->get_item(value, 0), count * item_size());
            return;
        }
        for (std::uint64_t i = 0; i < count; ++i)
            read_items(priv, is, arr->get_item(value, i));
        return;
    }
    std::unique_ptr<sequence_insert_iterator_base> it(seq->get_insert_iterator(value));
    // A container that gives no insert iterator stays empty, and its items are read past.
    if (!it) {
        for (std::uint64_t i = 0; i < count; ++i)
            read_items(priv, is, nullptr);
        return;
    }
    auto hook = std::make_unique<insert_hook<sequence_insert_iterator_base>>(std::move(it));
    // Taken before the first item is read, and so before inner containers add hooks of their own.
    const srl_bin_priv::staging_mark staged = priv.staging();
    try {
        // Each insert() gives the address of a staged item to be read into; the container itself
        // receives the items when the hook commits.
        for (std::uint64_t i = 0; i < count; ++i)
            read_items(priv, is, hook->iterator().insert());
    } catch (...) {
        // Pointers queued so far point into the staged items: they live
        // until the reader is reset.
        priv.add_staging_hook(std::move(hook), staged);
        throw;
    }
    // After the hooks of inner containers, so that they are complete when
    // this one commits.
    priv.add_staging_hook(std::move(hook), staged);
}

const ext_node* srl_bin_node_sequence::item_layout() const
{
    const auto* l = dynamic_cast<const ext_node_sequence*>(layout());
    return l ? l->item_node() : nullptr;
}

void srl_bin_node_sequence::clear_nodes()
{
    layout(nullptr);
    _item_layouts.clear();
    for (srl_bin_node* n : _nodes)
        if (n)
            n->clear_nodes();
}

void srl_bin_node_sequence::reconnect_nodes(const ext_node* l)
{
    const auto* s = dynamic_cast<const ext_node_sequence*>(l);
    // A layout of another kind is ignored, and the node keeps the connection it had.
    if (!s)
        return;
    layout(s);
    item_layouts::connect(_nodes, _item_layouts, s->item_node());
}

object_size srl_bin_node_sequence::pre_ext_nodes(id_inserter& out, const internalized_object& value) const
{
    const internalized_sequence seq(value);
    // There is no short cut for static sizes here: every part of every item is visited, so that
    // ids can reach out.
    std::int64_t size = 8;
    for (std::uint64_t i = 0; i < seq.size(); ++i) {
        const internalized_object item = seq.item(i);
        for (std::size_t j = 0; j < _nodes.size(); ++j)
            size += _nodes[j]
                        ->pre_ext_nodes(out, item_layouts::part(_nodes, _item_layouts, item_layout(), j, item))
                        .value();
    }
    return size;
}

void srl_bin_node_sequence::write_ext_node(srl_bin_priv& priv, std::ostream& os, const internalized_object& value) const
{
    const internalized_sequence seq(value);
    const std::uint64_t count = seq.size();
    write_bytes(os, &count, 8);
    for (std::uint64_t i = 0; i < count; ++i) {
        const internalized_object item = seq.item(i);
        for (std::size_t j = 0; j < _nodes.size(); ++j)
            _nodes[j]->write_ext_node(priv, os, item_layouts::part(_nodes, _item_layouts, item_layout(), j, item));
    }
}

void srl_bin_node_sequence::read_ext_node(srl_bin_priv& priv, std::istream& is, internalized_object& value) const
{
    const std::uint64_t count = priv.read_count(is, min_item_size());
    internalized_sequence seq(value);
    // The items must exist before the loop, because item(i) gives a view into the sequence that
    // the nodes fill in place.
    seq.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const internalized_object item = seq.item(i);
        for (std::size_t j = 0; j < _nodes.size(); ++j) {
            internalized_object part = item_layouts::part(_nodes, _item_layouts, item_layout(), j, item);
            _nodes[j]->read_ext_node(priv, is, part);
        }
    }
}

void srl_bin_node_sequence::calc_hash(unsigned char* digest) const
{
    // The word and then each item node go into the same digest in turn, so the order of the nodes
    // counts. The two flags are not added here.
    const std::string_view word = type_desc::typeid_sequence;
    sha256().append(reinterpret_cast<const unsigned char*>(word.data()), word.size(), digest);
    for (const srl_bin_node* n : _nodes)
        n->calc_hash(digest);
}

void srl_bin_node_sequence::update_parents(srl_bin_node* parent)
{
    srl_bin_node::update_parents(parent);
    // The children's parent is this node, not the one passed in; that one is the parent of this
    // node alone.
    for (srl_bin_node* n : _nodes)
        if (n)
            n->update_parents(this);
}

void srl_bin_node_sequence::check_form() const
{
    // Only a false claim of static size does harm: item_size() takes the least size for the exact
    // one, and offsets worked out from it would fall inside items. Leaving the flag off for items
    // of static size merely costs the stepping.
    if (!_items_have_static_size)
        return;
    for (const srl_bin_node* n : _nodes)
        if (n && node_sizes::varies(n))
            throw exception_read_failed("sequence node " + get_fieldname().text() +
                                        " claims items of static size but holds " + n->class_id().text());
}

void srl_bin_node_sequence::create_delegate() { make_delegates(*this); }

} // namespace trel
