// Texts of object ids, object versions and class versions come from users and
// files: reading any text must neither fail nor misbehave, and an id read
// from its own text form must print back to that form.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "rfx/descriptors/cls_version.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const trel::obj_id id(text);
    const std::string printed = static_cast<std::string>(id);
    if (printed.size() != 16 || trel::obj_id(printed) != id)
        std::abort();

    std::istringstream is(text);
    trel::obj_id streamed;
    is >> streamed;
    if (streamed != id)
        std::abort();

    (void)trel::obj_version(text);
    const trel::cls_version v(text);
    if (trel::cls_version(static_cast<std::string>(v)) != v)
        std::abort();
    return 0;
}
