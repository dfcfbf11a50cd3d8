// The settings file is the user's to edit, so any bytes may be in it.
// Reading must give settings and nothing else, and the settings written
// out must read back to themselves: written, read and written again, the
// two texts are the same, and so are the values.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "shell/config.h"

namespace shell_settings_fuzz {

void settings_fuzz_check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

std::string settings_fuzz_written(const orvane_admin::config& c)
{
    std::ostringstream out;
    c.write(out);
    return out.str();
}

} // namespace shell_settings_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace shell_settings_fuzz;
    orvane_admin::config first("");
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    first.read(in);
    for (const auto& [name, entry] : first.configured_variables()) {
        settings_fuzz_check(entry.is_set(), "a line read gives a set value");
        settings_fuzz_check(name.find(':') == std::string::npos, "names end at the first colon");
        settings_fuzz_check(name.find('\n') == std::string::npos && entry.text().find('\n') == std::string::npos,
                            "lines end at a line feed");
    }
    const std::string text = settings_fuzz_written(first);

    orvane_admin::config second("");
    std::istringstream again(text);
    second.read(again);
    settings_fuzz_check(settings_fuzz_written(second) == text, "written settings read back the same");
    settings_fuzz_check(second.configured_variables().size() == first.configured_variables().size(),
                        "as many values read back");
    for (const auto& [name, entry] : first.configured_variables()) {
        const orvane_admin::config::value* back = second.find(name);
        settings_fuzz_check(back && back->is_set() && back->text() == entry.text(), "each value reads back");
    }
    return 0;
}
