/*
 * Builds a serializer id from hexadecimal text, two digits per byte, after a length check that
 * keeps each substr in range.
 */
#include "rfx/srl_id.h"

#include <string>

#include "srl/srl_exceptions.h"

namespace trel {

srl_id::srl_id(const std::string& text) : _id{}
{
    if (text.size() != 2 * size)
        throw exception_invalid_srl_id(text);
    for (std::size_t i = 0; i < size; ++i)
        _id[i] = static_cast<unsigned char>(std::stoul(text.substr(2 * i, 2), nullptr, 16) & 0xFFu);
}

} // namespace trel
