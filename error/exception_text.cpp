#include "error/exception_text.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>
#include <unordered_map>

#include "rfx/descriptors/cls_base.h"
#include "rfx/descriptors/cls_reg.h"

namespace trel {

std::string type_text(const std::type_info& type)
{
    // Asked for the same few types again and again (the reporters of log
    // lines): each thread keeps its answers.
    thread_local std::unordered_map<const std::type_info*, std::string> known;
    if (const auto it = known.find(&type); it != known.end())
        return it->second;
    const char* raw = type.name();
    if (*raw == '*')
        ++raw;
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    std::string text = status == 0 && name ? std::string(name.get()) : std::string(raw);
    if (known.size() < 256)
        known.emplace(&type, text);
    return text;
}

std::string exception_text(const std::exception& e)
{
    std::string text = e.what();
    if (!text.empty())
        return text;
    const std::type_info& type = typeid(e);
    if (const cls_base* d = cls_reg::find(type))
        return d->clsid().text();
    return type_text(type);
}

} // namespace trel
