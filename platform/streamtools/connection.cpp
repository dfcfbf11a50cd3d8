#include "platform/streamtools/connection.h"

#include <sys/socket.h>
#include <unistd.h>

namespace streamtools {

connection_base::~connection_base() {
    int fd = socket_.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

void connection_base::init(server_base& server, int socket, unsigned address, long port) {
    server_ = &server;
    socket_.store(socket);
    address_ = address;
    port_ = port;
}

void connection_base::run() const {
    run(socket_.load());
    int fd = socket_.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

int connection_base::shutdown() const { return ::shutdown(socket_.load(), SHUT_RDWR); }

int connection_base::close() const {
    // Giving the descriptor up here keeps run() and the destructor from
    // closing a number that may already belong to someone else.
    return ::close(socket_.exchange(-1));
}

} // namespace streamtools
