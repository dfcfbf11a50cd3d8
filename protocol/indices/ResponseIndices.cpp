/*
 * Reply that owns an index description until the receiver takes it.
 */
#include "protocol/indices/ResponseIndices.h"

#include "server/types/index_desc.h"

namespace trel {

cls<ResponseIndices> ResponseIndices::kmv_class{"trel::ResponseIndices"};

void ResponseIndices::kmv_class_init(cls<ResponseIndices>& c)
{
    c.base<ResponseSuccess>();
    c.member(&ResponseIndices::_indices, "");
}

ResponseIndices::ResponseIndices() = default;
ResponseIndices::ResponseIndices(const ref<DBSession>& session, indices* description)
    : ResponseSuccess(session), _indices(description)
{
}
// Deletes nothing after a hand-over, since the pointer is then null.
ResponseIndices::~ResponseIndices() { delete _indices; }

indices* ResponseIndices::get_indices()
{
    indices* taken = _indices;
    // Without this the destructor would delete what the caller now owns. A second call returns
    // null.
    _indices = nullptr;
    return taken;
}

} // namespace trel
