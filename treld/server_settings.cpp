#include "treld/server_settings.h"

#include "platform/decimal.h"

#include <cctype>
#include <climits>
#include <cstddef>

std::string server_settings::default_service_name = "Orvane";
std::string server_settings::default_service_display_name = "Orvane";

trel::cls<server_settings> server_settings::kmv_class{"trel::server_settings"};

void server_settings::kmv_class_init(trel::cls<server_settings>& c)
{
    c.member(&server_settings::host, "host");
    c.member(&server_settings::port, "port");
    c.member(&server_settings::database_directory, "database_directory");
    c.member(&server_settings::server_directory, "server_directory");
    c.member(&server_settings::log_directory, "log_directory");
    c.member(&server_settings::service_name, "service_name");
    c.member(&server_settings::service_display_name, "service_display_name");
    c.member(&server_settings::log_info_enabled, "log_info_enabled");
    c.member(&server_settings::log_trace_enabled, "log_trace_enabled");
    c.member(&server_settings::log_detail_enabled, "log_detail_enabled");
    c.member(&server_settings::debug_delay_start, "debug_delay_start");
    c.member(&server_settings::max_connections, "max_connections");
    c.member(&server_settings::login_seconds, "login_seconds");
    c.member(&server_settings::max_unfetched, "max_unfetched");
}

server_settings::server_settings()
    : service_name(default_service_name), service_display_name(default_service_display_name)
{
}

server_settings::~server_settings() = default;

namespace trel {

template <>
int from_str<int>(const std::string& text)
{
    return static_cast<int>(read_decimal(text, INT_MIN, INT_MAX));
}

} // namespace trel
