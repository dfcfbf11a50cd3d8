// A client with the right to change the catalogue commits any records to
// the server's database: they are read against the catalogue's rules
// before the store sees them, and whatever they hold, the reading answers a
// catalogue or raises, never crashes, hangs or leaks.
//
// Input: one byte, the number of records the commit announces, then the
// records.

#include <cstdint>
#include <exception>
#include <string>

#include "catalogue/ServerDefinition.h"
#include "server/catalogue_guard.h"

namespace catalogue_guard_fuzz {

trel::catalogue_guard::view sound_catalogue()
{
    using trel::obj_id;
    trel::catalogue_guard::view v;
    v.definition = obj_id(0x10);
    v.users = {{trel::user_id("root"), obj_id(0x12)}};
    v.groups = {{trel::group_id("root"), obj_id(0x11)}};
    v.databases = {{trel::database_name::server, obj_id(0x13)}};
    v.user_groups = {{obj_id(0x12), {obj_id(0x11)}}};
    v.database_groups = {{obj_id(0x13), {obj_id(0x11)}}};
    v.database_paths = {{obj_id(0x13), "."}};
    return v;
}

} // namespace catalogue_guard_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const bool ready = [] {
        trel::ServerDefinition::static_init();
        return true;
    }();
    (void)ready;
    const trel::catalogue_guard::view before = catalogue_guard_fuzz::sound_catalogue();
    const std::string records(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        trel::catalogue_guard::check(before, trel::catalogue_guard::after_records(before, records, data[0], nullptr));
    } catch (const std::exception&) {
        // Refused, or records that do not read.
    }
    return 0;
}
