#include "rfx/objects/obj_id.h"

#include <istream>
#include <ostream>
#include <sstream>

#include <fmt/format.h>

#include "rfx/objects/obj_version.h"
#include "rfx/objects/uuid_generator.h"

namespace trel {

namespace {

std::uint64_t read_hex(std::istream& is)
{
    // On failure the stream stores 0 (no digit) or all ones (too large).
    std::uint64_t v = 0;
    is >> std::hex >> v;
    return v;
}

} // namespace

obj_id::obj_id(const std::string& text)
{
    std::istringstream is(text);
    _id = read_hex(is);
}

const obj_id& obj_id::null()
{
    static const obj_id id;
    return id;
}

const obj_id& obj_id::na()
{
    static const obj_id id(~std::uint64_t(0));
    return id;
}

obj_id& obj_id::generate()
{
    _id = uuid_generator::next();
    return *this;
}

obj_id::operator std::string() const { return fmt::format("{:016x}", _id); }

std::ostream& operator<<(std::ostream& os, const obj_id& id)
{
    // Exactly 16 lower-case digits whatever the stream's flags: no base
    // prefix, no upper case, zeros filled in on the left.
    const auto flags = os.flags();
    os.setf(std::ios::hex, std::ios::basefield);
    os.setf(std::ios::right, std::ios::adjustfield);
    os.unsetf(std::ios::showbase | std::ios::uppercase);
    os.width(16);
    os.fill('0');
    os << id.value();
    os.flags(flags);
    return os;
}

std::istream& operator>>(std::istream& is, obj_id& id)
{
    const auto flags = is.flags();
    id = obj_id(read_hex(is));
    is.flags(flags);
    return is;
}

obj_version::obj_version(const std::string& text)
{
    if (text.empty())
        return;
    std::istringstream is(text);
    std::int32_t v = 0;
    is >> v;
    _version_id = v;
}

const obj_version& obj_version::base_version()
{
    static const obj_version v;
    return v;
}

} // namespace trel
