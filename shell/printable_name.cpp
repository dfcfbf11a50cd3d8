#include "shell/printable_name.h"

namespace orvane_admin {

std::string printable_name(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

} // namespace orvane_admin
