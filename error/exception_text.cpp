#include "error/exception_text.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "rfx/descriptors/cls_base.h"
#include "rfx/descriptors/cls_reg.h"

namespace trel {

namespace {

std::string demangled(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

} // namespace

std::string exception_text(const std::exception& e)
{
    std::string text = e.what();
    if (!text.empty())
        return text;
    const std::type_info& type = typeid(e);
    if (const cls_base* d = cls_reg::find(type))
        return d->clsid().text();
    return demangled(type);
}

} // namespace trel
