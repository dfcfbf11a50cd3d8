#include "treld/server_settings.h"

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
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a magnitude that saturates just past the int range, so
    // any number of digits is read without overflow.
    long long magnitude = 0;
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    bool any = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        any = true;
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (text[i] - '0');
    }
    if (!any)
        return 0;
    if (negative)
        return magnitude >= limit ? INT_MIN : static_cast<int>(-magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

} // namespace trel
