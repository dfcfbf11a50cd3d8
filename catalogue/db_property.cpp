/*
 * Registers the stored members of the statistics, version and log-switch properties, and copies
 * switches between the process-wide Log channels and a server_logs value. Both directions go
 * through one table that pairs each level key with its channel, so a key means the same when read
 * and when written. A server_logs is a snapshot: editing its maps changes no channel until
 * write_log_switches is called.
 */
#include "catalogue/db_property.h"

#include <array>
#include <utility>

#include "error/Log.h"
#include "error/VersionInfo.h"

namespace trel {

// Virtual, so deleting an owned property through a db_property pointer also runs the derived
// class's destructor, which frees its strings and maps.
db_property::~db_property() = default;

void db_stats::kmv_class_init(cls<db_stats>& c)
{
    c.base<db_property>();
    c.member(&db_stats::total_object_count, "total_object_count");
    c.member(&db_stats::total_object_cache_count, "total_object_cache_count");
    c.member(&db_stats::total_object_cache_size, "total_object_cache_size");
    c.member(&db_stats::total_object_size_on_disk, "total_object_size_on_disk");
    c.member(&db_stats::total_index_size_on_disk, "total_index_size_on_disk");
    c.member(&db_stats::total_type_index_size_on_disk, "total_type_index_size_on_disk");
    c.member(&db_stats::total_field_index_size_on_disk, "total_field_index_size_on_disk");
    c.member(&db_stats::transaction_number, "transaction_number");
    c.member(&db_stats::last_write, "last_write");
    c.member(&db_stats::last_read, "last_read");
    c.member(&db_stats::created, "created");
}

void trel_version::kmv_class_init(cls<trel_version>& c)
{
    c.base<db_property>();
    c.member(&trel_version::version_source_control, "version_source_control");
    c.member(&trel_version::long_desc, "long_desc");
    c.member(&trel_version::short_desc, "short_desc");
    c.member(&trel_version::version, "version");
}

trel_version::trel_version(const VersionInfo& v)
    : version_source_control(), long_desc(v.long_desc()), short_desc(v.short_desc()), version(v.version_string())
{
}

void server_logs::kmv_class_init(cls<server_logs>& c)
{
    c.base<db_property>();
    c.member(&server_logs::log_settings, "log_settings");
}

void server_logs::category_log_setting::kmv_class_init(cls<category_log_setting>& c)
{
    c.member(&category_log_setting::category, "category");
    c.member(&category_log_setting::levels, "levels");
}

namespace {

// The channels by level key; the numbering is not the order in which the
// categories are declared, so map by name.
const std::array<std::pair<std::int32_t, Log*>, 6>& channels()
{
    // Built on the first call and then shared; it holds the channels' addresses, so enabled() acts
    // on the live objects.
    static const std::array<std::pair<std::int32_t, Log*>, 6> table{{
        {server_logs::error, &Log::error},
        {server_logs::warning, &Log::warning},
        {server_logs::info, &Log::info},
        {server_logs::trace, &Log::trace},
        {server_logs::detail, &Log::detail},
        {server_logs::database, &Log::database},
    }};
    return table;
}

} // namespace

server_logs server_logs::read_log_switches()
{
    category_log_setting setting;
    setting.category = default_category;
    for (const auto& [key, log] : channels())
        setting.levels[key] = log->enabled();
    server_logs logs;
    logs.log_settings.push_back(std::move(setting));
    return logs;
}

void server_logs::write_log_switches() const
{
    for (const category_log_setting& setting : log_settings) {
        if (setting.category != default_category)
            continue;
        // Looping over the table, not the map, makes unknown keys harmless: with levels {1: false,
        // 9: true}, error goes off, 9 is not looked up and the other five channels keep their
        // state. If two settings name the default category, the later one wins for the keys they
        // share.
        for (const auto& [key, log] : channels())
            if (auto it = setting.levels.find(key); it != setting.levels.end())
                log->enabled(it->second);
    }
}

} // namespace trel
