/*
 * Carries a list of class descriptions as a reflected member, so the reflection layer writes and
 * reads it and no code here touches a stream.
 */
#include "protocol/classes/ResponseClassDesc.h"

#include <utility>

namespace trel {

cls<ResponseClassDesc> ResponseClassDesc::kmv_class{"trel::ResponseClassDesc"};

void ResponseClassDesc::kmv_class_init(cls<ResponseClassDesc>& c)
{
    c.base<ResponseSuccess>();
    c.member(&ResponseClassDesc::_class_descriptions, "_class_descriptions");
}

ResponseClassDesc::ResponseClassDesc() = default;
ResponseClassDesc::ResponseClassDesc(const ref<DBSession>& session, std::vector<ClassDescVersions>&& descriptions)
    : ResponseSuccess(session), _class_descriptions(std::move(descriptions))
{
}
ResponseClassDesc::~ResponseClassDesc() = default;

// Empty because the list has already arrived as a reflected member.
void ResponseClassDesc::post_recv(object_model&, std::istream&) {}

} // namespace trel
