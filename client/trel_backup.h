#pragma once
// The header of a backup file: which database, when, how many objects to
// expect, and the descriptions of every class version the database holds,
// one entry per serializer id. The objects follow it in the file.

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "catalogue/name_types.h"
#include "rfx/descriptors/cls.h"
#include "rfx/objects/obj_id.h"
#include "rfx/types/type_desc_mapping.h"

namespace trel {

class trel_backup {
public:
    static cls<trel_backup> kmv_class; // "trel::trel_backup"
    static void kmv_class_init(cls<trel_backup>& c);

    // Empty texts, zero numbers, no types.
    trel_backup() = default;

    // The time of the backup: "date" in UTC as year-month-day
    // hour:minute:second, each a decimal number without leading zeros, and
    // "unix_date" the same in seconds since the epoch.
    void stamp(std::time_t seconds);

    // Reflected, in this order.
    std::string database_name;
    std::string date;
    std::uint64_t unix_date = 0;
    // The sum of the server's counts per class of "types": restore reserves
    // by it, bounded by what the file holds.
    std::uint64_t object_count = 0;
    std::vector<type_desc_mapping> types;
};

// What follows the objects of a backup whose objects refer to objects the
// database no longer held (erased while references to them stayed): their
// ids, so that a restore keeps those references as they were and still
// refuses any other reference to an object the file does not hold. A backup
// without such references, names and field indices has no trailer; one with
// names or field indices has it, empty or not, followed by its
// trel_backup_names (empty when it has none), and one with field indices by
// its trel_backup_indices after them.
class trel_backup_end {
public:
    static cls<trel_backup_end> kmv_class; // "trel::trel_backup_end"
    static void kmv_class_init(cls<trel_backup_end>& c);

    // Reflected.
    std::vector<obj_id> dangling;
};

// The names the database gave objects, each with the id it names (an id
// need not be that of an object of the backup), after the trailer.
class trel_backup_names {
public:
    static cls<trel_backup_names> kmv_class; // "trel::trel_backup_names"
    static void kmv_class_init(cls<trel_backup_names>& c);

    // Reflected.
    std::map<object_name, obj_id> names;
};

// One field index of the backup's database: its class id, its field and
// its kind ("btree" or "hashmap").
class trel_backup_index {
public:
    static cls<trel_backup_index> kmv_class; // "trel::trel_backup_index"
    static void kmv_class_init(cls<trel_backup_index>& c);

    // Reflected, in this order.
    std::string type;
    std::string field;
    std::string kind;
};

// The field indices of the backup's database, after its names: a restore
// makes no index, and tells its caller which ones the source had.
class trel_backup_indices {
public:
    static cls<trel_backup_indices> kmv_class; // "trel::trel_backup_indices"
    static void kmv_class_init(cls<trel_backup_indices>& c);

    // Reflected.
    std::vector<trel_backup_index> indices;
};

} // namespace trel
