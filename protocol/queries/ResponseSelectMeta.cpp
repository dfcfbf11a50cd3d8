/*
 * Carries one batch of selected metadata, with two counts, into a vector that belongs to the
 * caller. The sender moves the batch in through the constructor. On the receiving side
 * result_sequence has to run before post_recv, which only swaps into the vector named there.
 */
#include "protocol/queries/ResponseSelectMeta.h"

#include <utility>

#include "error/client_exceptions.h"

namespace trel {

cls<ResponseSelectMeta> ResponseSelectMeta::kmv_class{"trel::ResponseSelectMeta"};

void ResponseSelectMeta::kmv_class_init(cls<ResponseSelectMeta>& c)
{
    c.base<ResponseSuccess>();
    c.member(&ResponseSelectMeta::_selected_objects, "_selected_objects");
    c.member(&ResponseSelectMeta::_query_size, "_query_size");
    c.member(&ResponseSelectMeta::_unfetched, "_unfetched");
}

ResponseSelectMeta::ResponseSelectMeta() = default;
ResponseSelectMeta::ResponseSelectMeta(const ref<DBSession>& session, std::vector<object_meta_data>&& batch, unsigned long query_size, unsigned long unfetched)
    : ResponseSuccess(session), _selected_objects(std::move(batch)), _query_size(query_size), _unfetched(unfetched)
{
}
ResponseSelectMeta::~ResponseSelectMeta() = default;

void ResponseSelectMeta::result_sequence(const obj_ref& container)
{
    // The check precedes the reset, so a throw leaves an earlier named container in place.
    if (!container.cls() || !container.cls()->is_array())
        throw exception_object_not_acceptable_sequence();
    _container = nullptr;
    const cls_base& wanted = cls_reg::get_cls_base<std::vector<object_meta_data>>();
    // An exact class match uses the pointer as it is. Otherwise cast_up_base looks for the vector
    // as a base; null leaves _container null, and the batch then stays here.
    if (container.cls() == &wanted)
        _container = static_cast<std::vector<object_meta_data>*>(container.ptr());
    else if (void* as_vector = container.cls()->cast_up_base(wanted, container.ptr()))
        _container = static_cast<std::vector<object_meta_data>*>(as_vector);
}

void ResponseSelectMeta::post_recv(object_model&, std::istream&)
{
    // Swapping copies no elements and leaves the caller's old contents in this response. The
    // pointer is borrowed, so the vector must still exist now.
    if (_container)
        _container->swap(_selected_objects);
}

} // namespace trel
