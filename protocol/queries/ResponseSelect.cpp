/*
 * Delivers a received batch to the container the caller named. result_sequence classifies the
 * container and records how to fill it, and post_recv then acts on that choice. It must be called
 * once the batch ids are in the reply and before post_recv, because it sizes a pointer vector from
 * them. Typed containers are filled from the object model after the records are read into it;
 * generic instances are read straight from the stream.
 */
#include "protocol/queries/ResponseSelect.h"

#include <algorithm>
#include <utility>

#include "error/client_exceptions.h"
#include "rfx/descriptors/cls_array_base.h"
#include "rfx/descriptors/cls_pointer_base.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/objects/object_model.h"
#include "srl/bin/srl_bin.h"

namespace trel {

cls<ResponseSelect> ResponseSelect::kmv_class{"trel::ResponseSelect"};

void ResponseSelect::kmv_class_init(cls<ResponseSelect>& c)
{
    c.base<ResponseObjectBase>();
    // Only these three members are registered, so the container fields do not travel and a
    // received reply starts with no container and _typed true.
    c.member(&ResponseSelect::_selected_objects, "_selected_objects");
    c.member(&ResponseSelect::_query_size, "_query_size");
    c.member(&ResponseSelect::_unfetched, "_unfetched");
}

ResponseSelect::ResponseSelect() = default;
ResponseSelect::ResponseSelect(const ref<DBSession>& session, std::vector<obj_id>&& ids, unsigned long query_size,
                               unsigned long unfetched)
    : ResponseObjectBase(session, std::move(ids)), _query_size(query_size), _unfetched(unfetched)
{
}
ResponseSelect::~ResponseSelect() = default;

namespace {

enum class container_kind { refused, references, instances, pointers };

// Compares descriptor addresses for the two exact vector types, then looks for an array whose
// items are pointers. The pointed class is not judged here; objects that do not fit it become null
// elements later.
container_kind kind_of(const obj_ref& container)
{
    const cls_base* c = container.cls();
    if (!c || !container.ptr())
        return container_kind::refused;
    if (c == &cls_reg::get_cls_base<std::vector<internalized_instance>>())
        return container_kind::instances;
    if (c == &cls_reg::get_cls_base<std::vector<obj_ref>>())
        return container_kind::references;
    if (c->is_array()) {
        const auto* array = dynamic_cast<const cls_array_base*>(c);
        if (array && dynamic_cast<const cls_pointer_base*>(array->get_item_t()))
            return container_kind::pointers;
    }
    return container_kind::refused;
}

} // namespace

bool ResponseSelect::accepts(const obj_ref& container) { return kind_of(container) != container_kind::refused; }

void ResponseSelect::result_sequence(const obj_ref& container)
{
    switch (kind_of(container)) {
    case container_kind::refused:
        // Thrown before any field changes, so a container named earlier stays in force.
        throw exception_object_not_acceptable_sequence();
    case container_kind::instances:
        _container = container;
        _array = nullptr;
        // Makes post_recv_p leave the records on the stream for internalize_instances.
        _typed = false;
        return;
    case container_kind::references:
        _container = container;
        _array = nullptr;
        _typed = true;
        return;
    case container_kind::pointers: {
        _container = container;
        _array = dynamic_cast<const cls_array_base*>(container.cls());
        _item = dynamic_cast<const cls_pointer_base&>(*_array->get_item_t()).get_pointed_t();
        _typed = true;
        const std::uint64_t n = _selected_objects.size();
        if (!_array->is_static()) {
            _array->set_sequence_capacity(container.ptr(), n);
            // Asking for the last item grows the vector to n elements. With n 0, n - 1 would wrap
            // round to the largest index, hence the test.
            if (n > 0)
                _array->get_item(container.ptr(), n - 1);
        }
        return;
    }
    }
}

void ResponseSelect::post_recv(object_model& model, std::istream& in)
{
    // Comes first in every case, since the serializers must be reconnected before a record is
    // read. Without a container the records still go into the model.
    post_recv_p(model, in, _typed);
    if (!_container.ptr())
        return;
    if (!_typed) {
        auto& out = *static_cast<std::vector<internalized_instance>*>(_container.ptr());
        // Sized by ids, not by the batch: 10 selected objects that draw in 15 others give 25
        // records and 25 instances.
        out.reserve(out.size() + ids().size());
        with_reader(model, true, [&](srl_bin& reader) { reader.internalize_instances(in, ids().size(), out); });
        return;
    }
    if (!_array) {
        auto& out = *static_cast<std::vector<obj_ref>*>(_container.ptr());
        // Appends: with 4 elements already there and a batch of 10, the vector grows to 14 and
        // filling starts at index 4. Pointer containers are instead written from index 0.
        const std::size_t at = out.size();
        out.resize(at + _selected_objects.size());
        model.find_all(_selected_objects.data(), _selected_objects.size(), out.data() + at);
        return;
    }
    // A fixed-size array takes no more elements than it has.
    const auto& pointer = dynamic_cast<const cls_pointer_base&>(*_array->get_item_t());
    // With a batch of 5 and an array of 3, the first 3 are stored, though all the records were
    // read into the model.
    const std::uint64_t n = std::min<std::uint64_t>(_selected_objects.size(),
                                                    _array->get_sequence_size(_container.ptr()));
    std::vector<obj_ref> found_all(n);
    model.find_all(_selected_objects.data(), n, found_all.data());
    for (std::uint64_t i = 0; i < n; ++i) {
        const obj_ref& found = found_all[i];
        // An id the model does not find has no class and gives a null pointer.
        void* object = found.cls() ? found.cls()->cast_up_base(*_item, found.ptr()) : nullptr;
        pointer.reset(_array->get_item(_container.ptr(), i), object);
    }
}

} // namespace trel
