#pragma once
// The plain success reply; every reply that carries data derives from it.

#include "protocol/ResponseSessionBase.h"

namespace trel {

class ResponseSuccess : public ResponseSessionBase {
public:
    static cls<ResponseSuccess> kmv_class; // "trel::ResponseSuccess"
    static void kmv_class_init(cls<ResponseSuccess>& c);

    ResponseSuccess();
    explicit ResponseSuccess(const ref<DBSession>& session);
    ~ResponseSuccess() override;

    // True.
    bool success() const override;
};

} // namespace trel
