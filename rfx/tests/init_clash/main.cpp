// Two reflected classes registered under one class id both claim version 0
// of it: trel::init must fail with the exact text.

#include <cstdio>
#include <string>

#include "trel/rfx.h"

namespace rfx_test {

struct first {
    static void kmv_class_init(trel::cls<first>&) {}
    static inline trel::cls<first> kmv_class{"rfx_test::clash"};
};

struct second {
    static void kmv_class_init(trel::cls<second>&) {}
    static inline trel::cls<second> kmv_class{"rfx_test::clash"};
};

} // namespace rfx_test

int main()
{
    const std::string expected = "Multiple version handlers mapped to rfx_test::clash:0";
    try {
        trel::init();
    } catch (const trel::exception_multiple_versions_mapped& e) {
        if (e.what() == expected) {
            std::puts("1 passed, 0 failed");
            return 0;
        }
        std::printf("unexpected message: %s\n", e.what());
        return 1;
    }
    std::puts("trel::init did not fail");
    return 1;
}
