#pragma once
// Properties of the server and of a database that clients read and write:
// the key that names one, and the value classes that travel as an owned
// db_property of the key's concrete class. A receiver tests the concrete
// class and treats a property of another class as absent.
//
//   key  property                                class
//   1    statistics of a database                db_stats
//   2    version texts of the server             trel_version
//   3    log switches of the server              server_logs
//   4    automatic creation of field indices     db_property_value<bool>
//   5    automatic creation of type indices      db_property_value<bool>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rfx/descriptors/cls.h"
#include "rfx/types/type_name.h"

namespace trel {

class VersionInfo;

class db_property {
public:
    static inline cls<db_property> kmv_class{"trel::db_property"};
    static void kmv_class_init(cls<db_property>&) {}

    virtual ~db_property();
};

class db_property_key {
public:
    static inline cls<db_property_key> kmv_class{"trel::db_property_key"};
    static void kmv_class_init(cls<db_property_key>& c) { c.member(&db_property_key::_key, "_key"); }

    static constexpr std::uint32_t statistics = 1;
    static constexpr std::uint32_t version = 2;
    static constexpr std::uint32_t log_settings = 3;
    static constexpr std::uint32_t auto_field_index = 4;
    static constexpr std::uint32_t auto_type_index = 5;

    db_property_key() = default;
    db_property_key(std::uint32_t key) : _key(key) {}
    std::uint32_t key() const { return _key; }

    // 0 names no property.
    std::uint32_t _key = 0;
};

// Figures of one database; members it does not fill stay zero.
class db_stats : public db_property {
public:
    static inline cls<db_stats> kmv_class{"trel::db_stats"};
    static void kmv_class_init(cls<db_stats>& c);

    std::uint64_t total_object_count = 0;
    std::uint64_t total_object_cache_count = 0;
    std::uint64_t total_object_cache_size = 0;
    std::uint64_t total_object_size_on_disk = 0;
    std::uint64_t total_index_size_on_disk = 0;
    std::uint64_t total_type_index_size_on_disk = 0;
    std::uint64_t total_field_index_size_on_disk = 0;
    std::uint64_t transaction_number = 0;
    time_point last_write{};
    time_point last_read{};
    time_point created{};
};

class trel_version : public db_property {
public:
    static inline cls<trel_version> kmv_class{"trel::trel_version"};
    static void kmv_class_init(cls<trel_version>& c);

    trel_version() = default;
    explicit trel_version(const VersionInfo& v);

    // The build's source-control mark, which this build leaves empty.
    std::string version_source_control;
    std::string long_desc;
    std::string short_desc;
    std::string version;
};

// The server's log switches by category. The server knows one category, the
// default one (the empty text); level keys name its six channels.
class server_logs : public db_property {
public:
    static inline cls<server_logs> kmv_class{"trel::server_logs"};
    static void kmv_class_init(cls<server_logs>& c);

    class category_log_setting {
    public:
        static inline cls<category_log_setting> kmv_class{"trel::server_logs::category_log_setting"};
        static void kmv_class_init(cls<category_log_setting>& c);

        std::string category;
        // Level key to switch: true is on.
        std::map<std::int32_t, bool> levels;
    };

    static constexpr std::int32_t error = 1;
    static constexpr std::int32_t warning = 2;
    static constexpr std::int32_t info = 3;
    static constexpr std::int32_t trace = 4;
    static constexpr std::int32_t detail = 5;
    static constexpr std::int32_t database = 6;
    static inline const std::string default_category{};

    // One setting of the default category with keys 1 to 6, each true when
    // its channel is on.
    static server_logs read_log_switches();
    // Switches the channels named by the default category's settings, in
    // order; other categories, unknown keys and absent keys change nothing.
    void write_log_switches() const;

    std::vector<category_log_setting> log_settings;
};

// A property that carries one value. Only the bool form is registered: it
// switches the automatic creation of indices (keys 4 and 5).
template <class T>
class db_property_value : public db_property {
public:
    static cls<db_property_value> kmv_class;
    static void kmv_class_init(cls<db_property_value>& c)
    {
        c.template base<db_property>();
        c.member(&db_property_value::_value, "_value");
    }

    db_property_value() = default;
    explicit db_property_value(const T& v) : _value(v) {}
    const T& value() const { return _value; }

    T _value{};
};

// Written like the ids of the query's literal classes: the C++ name of the
// type between the brackets.
template <>
inline cls<db_property_value<bool>> db_property_value<bool>::kmv_class{"trel::db_property_value<bool>"};

} // namespace trel
