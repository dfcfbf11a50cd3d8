#include "shell/failure_text.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "error/exception_text.h"

namespace orvane_admin {

std::string failure_text(const std::exception& failure)
{
    const char* raw = typeid(failure).name();
    // Some ABIs mark a local type's name with a leading '*'.
    if (*raw == '*')
        ++raw;
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    const std::string type = status == 0 && name ? std::string(name.get()) : std::string(raw);
    return type + ": " + trel::exception_text(failure);
}

} // namespace orvane_admin
