/*
 * Turns a reflected sequence value into a typed set that the expression owns. The class of the
 * items decides both the kind of set and the converter; consume_sequence then walks the value and
 * inserts what the converter returns for each item. The finished set replaces the old one only
 * after the whole walk has succeeded.
 */
#include "query/SequenceExpression.h"

#include <memory>

#include "error/client_exceptions.h"
#include "query/SequenceType.h"
#include "rfx/descriptors/cls_array_base.h"
#include "rfx/descriptors/cls_pointer_base.h"
#include "rfx/descriptors/cls_ref_base.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/objects/ref.h"
#include "rfx/descriptors/sequence_iterators.h"

namespace trel {

namespace {

// The three ways an item becomes an element of the typed set: the item
// itself, the target id of a reference, the id of a pointed object.
struct item2seqtype_nop {
    const void* operator()(const void* item) { return item; }
};

struct item2seqtype_ref {
    const cls_ref_base& ref_cls;
    obj_id id;
    // The address returned points into the converter and its content changes with the next call,
    // so the set has to copy the id at once, as SequenceType::insert does.
    const void* operator()(const void* item)
    {
        id = ref_cls.get_ref_base(item)->object_id();
        return &id;
    }
};

struct item2seqtype_ptr {
    const cls_pointer_base& ptr_cls;
    const std::function<obj_id(const obj_ref&)>& ids;
    obj_id id;
    const void* operator()(const void* item)
    {
        const void* object = ptr_cls.get(item);
        const cls_base* pointed = ptr_cls.get_pointed_t();
        // A null pointer, or one whose pointed class is not known, becomes the null id without
        // asking ids.
        id = object && pointed ? ids(obj_ref(pointed, const_cast<void*>(object))) : obj_id::null();
        return &id;
    }
};

// Puts every item of the sequence value, converted, into the target set.
template <class Converter>
void consume_sequence(Converter convert, const cls_sequence_base* seq, const void* value, SequenceTypePriv* target)
{
    // create_sequence answers null for an item class without a typed set; that is caught here,
    // before the first insert.
    if (!target)
        throw exception_object_not_sequence();
    if (seq->is_set()) {
        const std::unique_ptr<sequence_const_iterator_base> it(seq->get_iterator(value));
        if (!it)
            throw exception_object_not_acceptable_sequence();
        while (it->has_next())
            target->insert(convert(it->next()));
    } else if (seq->is_array()) {
        const auto* array = static_cast<const cls_array_base*>(seq);
        const std::uint64_t n = array->get_sequence_size(value);
        for (std::uint64_t i = 0; i < n; ++i)
            target->insert(convert(array->get_const_item(value, i)));
    } else {
        throw exception_object_not_acceptable_sequence();
    }
}

bool is_obj_id_class(const cls_base& c) { return c.clsid() == cls_reg::get_cls<obj_id>().clsid(); }

} // namespace

SequenceExpression::~SequenceExpression() { delete _sequence; }

// An empty id_of converts to false, which closes the pointer branch in consume_items.
void SequenceExpression::consume(const obj_ref& value) { consume_items(value, nullptr); }

void SequenceExpression::consume_items(const obj_ref& value, const id_of& ids)
{
    const auto* seq = dynamic_cast<const cls_sequence_base*>(value.cls());
    if (!seq || !value.ptr())
        throw exception_object_not_sequence();
    const cls_base* item = seq->get_item_t();
    if (!item)
        throw exception_type_not_primitive();

    // Owns the new set during the walk: an exception frees it and leaves _sequence as it was.
    std::unique_ptr<SequenceTypePriv> made;
    const cls_base& id_cls = cls_reg::get_cls<obj_id>();
    const auto* ptr_cls = dynamic_cast<const cls_pointer_base*>(item);
    const auto* ref_cls = dynamic_cast<const cls_ref_base*>(item);
    // The order of the tests matters: time points must be refused before the general test for
    // primitive items can accept them.
    if (ptr_cls && ids) {
        made.reset(SequenceTypePriv::create_sequence(id_cls));
        consume_sequence(item2seqtype_ptr{*ptr_cls, ids, obj_id()}, seq, value.ptr(), made.get());
    } else if (item->clsid() == cls_reg::get_cls<time_point>().clsid()) {
        // No set of time points can be sent: refused here rather than when
        // the request is written.
        throw exception_type_not_primitive();
    } else if (item->is_primitive() || item->is_string() || is_obj_id_class(*item)) {
        made.reset(SequenceTypePriv::create_sequence(*item));
        consume_sequence(item2seqtype_nop{}, seq, value.ptr(), made.get());
    } else if (ref_cls) {
        made.reset(SequenceTypePriv::create_sequence(id_cls));
        consume_sequence(item2seqtype_ref{*ref_cls, obj_id()}, seq, value.ptr(), made.get());
    } else {
        throw exception_type_not_primitive();
    }
    // Nothing can fail any more, so the old set may go and ownership of the new one passes to the
    // expression.
    delete _sequence;
    _sequence = made.release();
}

} // namespace trel
