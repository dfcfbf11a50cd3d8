/*
 * Lists the members of the backup records that their class descriptors reflect, and derives both
 * time fields of the header from one clock value.
 */
#include "client/trel_backup.h"

#include <fmt/format.h>

namespace trel {

cls<trel_backup> trel_backup::kmv_class{"trel::trel_backup"};

void trel_backup::kmv_class_init(cls<trel_backup>& c)
{
    // Name and member pointer are paired by hand here, so a renamed or added field needs its line
    // changed too.
    c.member(&trel_backup::database_name, "database_name");
    c.member(&trel_backup::date, "date");
    c.member(&trel_backup::unix_date, "unix_date");
    c.member(&trel_backup::object_count, "object_count");
    c.member(&trel_backup::types, "types");
}

cls<trel_backup_end> trel_backup_end::kmv_class{"trel::trel_backup_end"};

void trel_backup_end::kmv_class_init(cls<trel_backup_end>& c) { c.member(&trel_backup_end::dangling, "dangling"); }

cls<trel_backup_names> trel_backup_names::kmv_class{"trel::trel_backup_names"};

void trel_backup_names::kmv_class_init(cls<trel_backup_names>& c) { c.member(&trel_backup_names::names, "names"); }

cls<trel_backup_index> trel_backup_index::kmv_class{"trel::trel_backup_index"};

void trel_backup_index::kmv_class_init(cls<trel_backup_index>& c)
{
    c.member(&trel_backup_index::type, "type");
    c.member(&trel_backup_index::field, "field");
    c.member(&trel_backup_index::kind, "kind");
}

cls<trel_backup_indices> trel_backup_indices::kmv_class{"trel::trel_backup_indices"};

void trel_backup_indices::kmv_class_init(cls<trel_backup_indices>& c)
{
    c.member(&trel_backup_indices::indices, "indices");
}

void trel_backup::stamp(std::time_t seconds)
{
    // gmtime_r fills this local struct, so no shared static buffer is involved. tm_year counts
    // from 1900 and tm_mon from 0, hence the two corrections: 86400 seconds gives 70 + 1900, 0 + 1
    // and day 2, written as "1970-1-2 0:0:0".
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    date = fmt::format("{}-{}-{} {}:{}:{}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                       utc.tm_sec);
    unix_date = static_cast<std::uint64_t>(seconds);
}

} // namespace trel
