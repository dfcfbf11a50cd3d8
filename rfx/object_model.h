#pragma once
// The interface between the generic object machinery and whoever owns the
// objects. Here only the operation the descriptors' post-read walk needs.

namespace trel {

class object_model {
public:
    virtual ~object_model() = default;

    // Asked once for every object address a post-read walk reaches: true when
    // the address has not been handled in this reading yet.
    virtual bool post_intl(void* object) = 0;
};

} // namespace trel
