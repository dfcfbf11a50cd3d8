// Linked into every program of the address-sanitizer build.
//
// g++ 12 hands the address sanitizer the undefined-behaviour sanitizer's own
// records (the source place and types of each check, ".Lubsan_data" and
// ".Lubsan_type") as globals to guard: a program of ours has some 470,000 of
// them against 5,000 globals of its own. Registering them at start and
// unregistering them at exit took a third of the CPU time of a short run of
// `trel`, and the shell's tests start it again and again. Only the sanitizer
// runtimes read those records, so guarding them finds nothing; they are left
// out here, and every other global is registered as before.

#include <dlfcn.h>

#include <cstdint>
#include <cstddef>

namespace {

// The runtime's descriptor of one global (the layout of its interface
// version 8, which the compiler checks at start).
struct asan_global {
    std::uintptr_t beg;
    std::uintptr_t size;
    std::uintptr_t size_with_redzone;
    const char* name;
    const char* module_name;
    std::uintptr_t has_dynamic_init;
    void* location;
    std::uintptr_t odr_indicator;
};

// The compiler's own declaration of the runtime's functions.
using register_fn = void (*)(void*, long);

[[gnu::no_sanitize_address]] register_fn next(const char* symbol)
{
    return reinterpret_cast<register_fn>(dlsym(RTLD_NEXT, symbol));
}

// Compared by hand: the runtime's strncmp checks its arguments, which costs
// more than the comparison, half a million times a start.
[[gnu::no_sanitize_address]] bool sanitizer_record(const asan_global& g)
{
    constexpr char prefix[] = "*.Lubsan_";
    if (g.name == nullptr)
        return false;
    for (std::size_t i = 0; i + 1 < sizeof prefix; ++i)
        if (g.name[i] != prefix[i])
            return false;
    return true;
}

}  // namespace

// The runtime poisons the descriptors once they are registered: these read
// them unchecked. Kept descriptors move to the front; the first left-out
// place gets a null name, so unregistering finds the count again.
extern "C" [[gnu::no_sanitize_address]] void __asan_register_globals(void* array, long n)
{
    auto* const globals = static_cast<asan_global*>(array);
    static const register_fn real = next("__asan_register_globals");
    long kept = 0;
    for (long i = 0; i < n; ++i)
        if (!sanitizer_record(globals[i]))
            globals[kept++] = globals[i];
    if (kept < n)
        globals[kept].name = nullptr;
    real(globals, kept);
}

extern "C" [[gnu::no_sanitize_address]] void __asan_unregister_globals(void* array, long n)
{
    auto* const globals = static_cast<const asan_global*>(array);
    static const register_fn real = next("__asan_unregister_globals");
    long kept = 0;
    while (kept < n && globals[kept].name != nullptr)
        ++kept;
    real(array, kept);
}
