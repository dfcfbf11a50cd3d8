// Whatever a peer sends, the command loop answers what it can read as
// requests and ends the connection cleanly at the first bytes that cannot
// start one: no crash, no hang, no connection left in the server's set, no
// session left behind by a peer that never logged in.
//
// Input: the bytes the peer sends on one connection, after which it shuts
// its sending side. They go in over a socket pair; what the server writes
// back is read and dropped.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "server/DBConnection.h"
#include "server/DatabaseServer.h"
#include "trel/rfx.h"

namespace loopfuzz {

using namespace trel;

// A server whose catalogue knows nobody and nothing. It listens on an
// ephemeral loopback port but never accepts.
class empty_server : public DatabaseServer {
public:
    empty_server() : DatabaseServer("127.0.0.1", 0, limits()) {}
    ref<DBUser> authenticate(const ref<DBSession>&, const user_id&, const SessionPwd&) const override
    {
        return ref<DBUser>();
    }
    ObjectDB* connect(DBSession&, const database_name&) override { return nullptr; }
    bool administers(const DBSession&) const override { return false; }

protected:
    void shut_down_databases() override {}
    void tidy_databases() override {}
    void refresh_server_objects() override {}

private:
    static connection_limits limits()
    {
        connection_limits l;
        // The peer sends everything at once: any wait is a stall.
        l.request_time = std::chrono::milliseconds(2000);
        l.stall_time = std::chrono::milliseconds(200);
        l.request_bytes = 1 << 20;
        return l;
    }
};

empty_server& server()
{
    static empty_server* s = [] {
        trel::init();
        return new empty_server();
    }();
    return *s;
}

} // namespace loopfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace loopfuzz;
    empty_server& s = server();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        std::abort();
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The peer: sends, shuts its side, reads everything until the server
    // closes.
    std::thread peer([fd = fds[1], &input] {
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = ::send(fd, input.data() + done, input.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        ::shutdown(fd, SHUT_WR);
        char buffer[4096];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    });
    {
        // The connection owns the server side and closes it when it goes.
        auto* connection = new DBConnection();
        connection->init(s, fds[0], 0x0100007f, 40000);
        connection->run(fds[0]);
        delete connection;
    }
    peer.join();
    ::close(fds[1]);
    if (s.connection_count() != 0 || s.sessions().size() != 0)
        std::abort();
    return 0;
}
