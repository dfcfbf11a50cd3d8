/*
 * Hands a batch of bare ids to the caller's vector. result_sequence finds the id vector inside the
 * container, and post_recv swaps the batch into it, reading nothing from the stream.
 */
#include "protocol/queries/ResponseSelectId.h"

#include <utility>

#include "error/client_exceptions.h"

namespace trel {

cls<ResponseSelectId> ResponseSelectId::kmv_class{"trel::ResponseSelectId"};

void ResponseSelectId::kmv_class_init(cls<ResponseSelectId>& c)
{
    c.base<ResponseSuccess>();
    c.member(&ResponseSelectId::_selected_objects, "_selected_objects");
    c.member(&ResponseSelectId::_query_size, "_query_size");
    c.member(&ResponseSelectId::_unfetched, "_unfetched");
}

ResponseSelectId::ResponseSelectId() = default;
ResponseSelectId::ResponseSelectId(const ref<DBSession>& session, const std::vector<obj_id>& batch, unsigned long query_size, unsigned long unfetched)
    : ResponseSuccess(session), _selected_objects(batch), _query_size(query_size), _unfetched(unfetched)
{
}
ResponseSelectId::~ResponseSelectId() = default;

void ResponseSelectId::result_sequence(const obj_ref& container)
{
    if (!container.cls() || !container.cls()->is_array())
        throw exception_object_not_acceptable_sequence();
    // Forgets an earlier container once the new one has passed the check; a refused one leaves the
    // earlier in place.
    _container = nullptr;
    const cls_base& wanted = cls_reg::get_cls_base<std::vector<obj_id>>();
    // Takes the id vector itself, or a class that cast_up_base can view as one.
    if (container.cls() == &wanted)
        _container = static_cast<std::vector<obj_id>*>(container.ptr());
    else if (void* as_vector = container.cls()->cast_up_base(wanted, container.ptr()))
        _container = static_cast<std::vector<obj_id>*>(as_vector);
}

void ResponseSelectId::post_recv(object_model&, std::istream&)
{
    // The swap replaces the container's contents without copying: a vector of 2 ids and a batch of
    // 50 trade places, leaving the reply with the old 2.
    if (_container)
        _container->swap(_selected_objects);
}

} // namespace trel
