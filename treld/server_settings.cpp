/*
 * Registers the settings for reflection, which their XML file relies on, and checks them in two
 * steps. unusable_setting looks at the values alone; unlistenable_setting asks the system by a
 * trial bind. The first must have passed before the second, which narrows the port to 16 bits.
 * Both return the first problem found as a phrase for the caller's error line.
 */
#include "treld/server_settings.h"

#include "platform/decimal.h"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <climits>
#include <cstddef>

// The constructor copies both defaults, so a change here reaches only objects made afterwards.
std::string server_settings::default_service_name = "Orvane";
std::string server_settings::default_service_display_name = "Orvane";

trel::cls<server_settings> server_settings::kmv_class{"trel::server_settings"};

// These names are the ones used in the settings file, so renaming one changes the file's format.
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

std::string unusable_setting(const server_settings& s)
{
    // Port 0 is refused as well: bind would take it as "any free port", and clients could not know
    // which.
    if (s.port < 1 || s.port > 65535)
        return fmt::format("the setting 'port' is {}: a port is a number from 1 to 65535", s.port);
    const struct {
        const char* name;
        const std::string& value;
    } named[] = {
        {"host", s.host},
        {"server_directory", s.server_directory},
        {"database_directory", s.database_directory},
        {"log_directory", s.log_directory},
    };
    for (const auto& n : named)
        if (n.value.empty())
            return fmt::format("the setting '{}' is empty", n.name);
    const struct {
        const char* name;
        int value;
        const char* meaning;
    } counts[] = {
        {"max_connections", s.max_connections, "the most connections served at once, 0 for half the limit of open files"},
        {"login_seconds", s.login_seconds, "the seconds a connection has to log in, 0 for no limit"},
        {"max_unfetched", s.max_unfetched, "the most ids of one selection kept for fetching, 0 for 1,000,000"},
        {"debug_delay_start", s.debug_delay_start, "a time in seconds"},
    };
    // Zero passes for all four; for the first three it stands for a default or for no limit, as
    // their texts say.
    for (const auto& c : counts)
        if (c.value < 0)
            return fmt::format("the setting '{}' is {}: it is {}, or more", c.name, c.value, c.meaning);
    return {};
}

std::string unlistenable_setting(const server_settings& s)
{
    // As the server listens: the host's first IPv4 address, the address
    // reusable.
    addrinfo hints{};
    // Restricts the answers to IPv4, which the cast to sockaddr_in below depends on.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(s.host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        if (found)
            ::freeaddrinfo(found);
        return fmt::format("the setting 'host' is '{}', for which no address is known", s.host);
    }
    // Copied out, because the list it points into is freed next.
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    // The port goes in network byte order. The cast keeps the value only within 16 bits: 70000
    // would turn into 4464.
    address.sin_port = htons(static_cast<std::uint16_t>(s.port));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fmt::format("no socket can be made: {}", std::generic_category().message(errno));
    // Without this, connections lingering from a server that has just stopped could make the port
    // look taken.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    std::string problem;
    // Binds but never listens, so no client can connect to the trial socket. The result holds for
    // this moment only: another process may take the port before the server does.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        problem = fmt::format("the setting 'port' is {}, on which the server cannot listen at '{}': {}", s.port, s.host,
                              std::generic_category().message(errno));
    ::close(fd);
    return problem;
}

template <>
int from_str<int>(const std::string& text)
{
    // The limits passed are those of int, so the cast loses nothing: "42abc" gives 42, and
    // "99999999999" gives 2147483647.
    return static_cast<int>(read_decimal(text, INT_MIN, INT_MAX));
}

} // namespace trel
