// treld over a stand-in server that only listens: the program's start-up,
// lock, signals, daemon mode and root password as a real process, without
// the database server. The stand-in records what it was given in files of
// the server directory, for the tests to read:
//   "stand_in.state": its pid, then where descriptors 0, 1 and 2 point;
//   "stand_in.root": the root password it was asked to set.
#include <atomic>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/directory.h"
#include "platform/filepath.h"
#include "platform/streamtools/server.h"
#include "treld/served_server.h"
#include "treld/treld_main.h"
#include "trel/rfx.h"

namespace {

using namespace trel::treld;

class listener : public streamtools::server_base {
public:
    listener(const std::string& host, long port) : streamtools::server_base(host, port) {}
    void dispatch(int socket, unsigned, long) override { ::close(socket); }
};

class stand_in : public served_server {
public:
    // The state is written before the port listens: a test that finds the
    // port open reads it whole.
    explicit stand_in(const server_settings& s) : _dir(with_state(s.server_directory)), _listener(s.host, s.port) {}
    void run() override { _listener.run(); }
    void shut_down() override
    {
        if (!_stopped.exchange(true))
            _listener.close();
    }
    void tidy() override {}
    bool set_root_password(const std::string& password) override
    {
        std::ofstream(_dir + "/stand_in.root", std::ios::trunc) << password;
        return true;
    }

private:
    static std::string with_state(const std::string& dir)
    {
        std::ofstream state(dir + "/stand_in.state", std::ios::trunc);
        state << ::getpid() << "\n";
        for (int fd = 0; fd <= 2; ++fd)
            state << trel::platform_detail::read_link(("/proc/self/fd/" + std::to_string(fd)).c_str()) << "\n";
        return dir;
    }

    std::string _dir; // before _listener: see the constructor
    listener _listener;
    std::atomic<bool> _stopped{false};
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    trel::init();
    server_backend backend;
    backend.create_server_database = [](const server_settings& s) {
        trel::directory(s.server_directory).mkdir(true);
    };
    backend.make_server = [](const server_settings& s, const startup_flags&) -> std::unique_ptr<served_server> {
        return std::make_unique<stand_in>(s);
    };
    return treld_main(args, backend);
}
