#pragma once
// Base of the serialization failures.

#include "rfx/exceptions.h"

namespace trel {

class exception_kmv_srl_base : public exception_kmv_base {
public:
    using exception_kmv_base::exception_kmv_base;
    ~exception_kmv_srl_base() override;
};

} // namespace trel
