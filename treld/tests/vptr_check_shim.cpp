// Loaded into a treld under test that runs out of descriptors on purpose.
// The undefined-behaviour checker tests whether it may read an object's
// vtable through a pipe of its own; with no descriptor left the pipe fails
// and it reports a sound virtual call as a wrong dynamic type, ending the
// process. These stand-ins skip that one check while no pipe can be made,
// and hand it to the checker's own handler otherwise.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>

namespace {

using handler = void (*)(void*, std::uintptr_t, std::uintptr_t);

bool check_possible()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    ::close(fds[0]);
    ::close(fds[1]);
    return true;
}

handler next(const char* name) { return reinterpret_cast<handler>(::dlsym(RTLD_NEXT, name)); }

} // namespace

extern "C" {

__attribute__((visibility("default"))) void __ubsan_handle_dynamic_type_cache_miss(void* data,
                                                                                    std::uintptr_t pointer,
                                                                                    std::uintptr_t hash)
{
    static const handler real = next("__ubsan_handle_dynamic_type_cache_miss");
    if (real && check_possible())
        real(data, pointer, hash);
}

__attribute__((visibility("default"))) void __ubsan_handle_dynamic_type_cache_miss_abort(void* data,
                                                                                          std::uintptr_t pointer,
                                                                                          std::uintptr_t hash)
{
    static const handler real = next("__ubsan_handle_dynamic_type_cache_miss_abort");
    if (real && check_possible())
        real(data, pointer, hash);
}

} // extern "C"
