// Names and paths from outside: the normal form is stable, and a name that
// passes the plain-name check never leaves the directory it is joined onto.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/directory.h"
#include "platform/filepath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    trel::filepath path(text);
    if (trel::filepath(path.str()) != path)
        std::abort();
    if (path.size() > 1 && path.str().back() == '/')
        std::abort();
    if (path.str().find('\\') != std::string::npos)
        std::abort();
    if (trel::filepath::is_plain_name(text)) {
        const trel::directory base("/srv/dbs");
        trel::filepath joined(base, text);
        if (joined.parent() != base.path() || joined.filename().str() != text)
            std::abort();
        if (trel::directory(base, text).parent().path() != base.path())
            std::abort();
    }
    return 0;
}
