#pragma once
// The plain failure reply: a refused check. It carries no text.

#include "protocol/ResponseSessionBase.h"

namespace trel {

class ResponseFailed : public ResponseSessionBase {
public:
    static cls<ResponseFailed> kmv_class; // "trel::ResponseFailed"
    static void kmv_class_init(cls<ResponseFailed>& c);

    ResponseFailed();
    explicit ResponseFailed(const ref<DBSession>& session);
    ~ResponseFailed() override;

    // True.
    bool failed() const override;
};

} // namespace trel
