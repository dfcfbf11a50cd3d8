#pragma once
// The database's class catalogue: per class its description sets, one per
// serializer id, and its current description. Nothing follows it.

#include <vector>

#include "protocol/ResponseSuccess.h"
#include "rfx/types/class_desc_versions.h"

namespace trel {

class ResponseClassDesc : public ResponseSuccess {
public:
    static cls<ResponseClassDesc> kmv_class; // "trel::ResponseClassDesc"
    static void kmv_class_init(cls<ResponseClassDesc>& c);

    ResponseClassDesc();
    // Takes the list over.
    ResponseClassDesc(const ref<DBSession>& session, std::vector<ClassDescVersions>&& descriptions);
    ~ResponseClassDesc() override;

    // Reads nothing.
    void post_recv(object_model& model, std::istream& in) override;

    std::vector<ClassDescVersions>& class_descriptions() { return _class_descriptions; }
    const std::vector<ClassDescVersions>& class_descriptions() const { return _class_descriptions; }

private:
    // Reflected.
    std::vector<ClassDescVersions> _class_descriptions;
};

} // namespace trel
