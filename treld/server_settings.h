#pragma once
// What a treld server needs before it can start: where it listens, where its
// three directories lie, which log categories it switches on, and two service
// names it only keeps. A created server carries them in its settings file
// "trel.config", the XML form of one object of this class.

#include <string>

#include "rfx/descriptors/cls.h"

// Declared outside the namespace trel; registered as "trel::server_settings".
class server_settings {
public:
    static trel::cls<server_settings> kmv_class; // "trel::server_settings"
    static void kmv_class_init(trel::cls<server_settings>& c);

    // Both "Orvane"; set before main, so objects made by the reflection
    // creator start with them too.
    static std::string default_service_name;
    static std::string default_service_display_name;

    server_settings();
    ~server_settings();

    bool operator==(const server_settings&) const = default;

    // In declaration and reflection order.
    std::string host = "localhost";
    int port = 8822;
    std::string database_directory = "databases";
    std::string server_directory = "server";
    std::string log_directory = "log";
    std::string service_name;
    std::string service_display_name;
    bool log_info_enabled = false;
    bool log_trace_enabled = false;
    bool log_detail_enabled = false;
    int debug_delay_start = 0;
    // The most connections served at once; 0: half the process's limit of
    // open descriptors. At the cap a connection that has not logged in gives
    // way to a newcomer; with none, the newcomer is refused with a reply
    // that says the server is full.
    int max_connections = 0;
    // Seconds a connection has to log in before it is closed; 0: no limit.
    int login_seconds = 10;
    // The most ids of one selection a session keeps for its client to fetch;
    // a larger selection is refused. 0: the default, 1,000,000.
    int max_unfetched = 0;
};

namespace trel {

// What makes the settings unusable, in words that name the setting (its
// name in the settings file) and say what it takes; empty when they can be
// used: a port from 1 to 65535, a host and the three directories named,
// the limits and times 0 or more.
std::string unusable_setting(const server_settings& s);

// Why the server could not listen on the settings' host and port (a host no
// address is known for, a port in use or not this user's to take), in words
// naming the setting; empty when it could now.
std::string unlistenable_setting(const server_settings& s);

template <class T>
T from_str(const std::string& text);

// The number at the start of a text as a stream extracts it: leading white
// space skipped, an optional sign and decimal digits, the rest ignored. No
// number gives 0; a number outside the int range gives the nearest limit.
template <>
int from_str<int>(const std::string& text);

} // namespace trel
