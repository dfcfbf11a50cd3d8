#include "shell/class_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace orvane_admin {

std::string class_name(const std::type_info& type)
{
    const char* raw = type.name();
    // Some compilers mark types local to a unit with a leading '*'.
    if (*raw == '*')
        ++raw;
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status),
                                                            std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(raw);
}

} // namespace orvane_admin
