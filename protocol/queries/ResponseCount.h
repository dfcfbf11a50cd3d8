#pragma once
// The number a count query computed, or the number of objects a delete removed.

#include "protocol/ResponseSuccess.h"

namespace trel {

class ResponseCount : public ResponseSuccess {
public:
    static cls<ResponseCount> kmv_class; // "trel::ResponseCount"
    static void kmv_class_init(cls<ResponseCount>& c);

    ResponseCount();
    ResponseCount(const ref<DBSession>& session, unsigned long count);
    ~ResponseCount() override;

    unsigned long count() const;

private:
    // Reflected, in the order in which they travel.
    unsigned long _count = 0;
};

} // namespace trel
