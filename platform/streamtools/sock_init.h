#pragma once
// Socket start-up hook. Every open of a socket constructs a sock_init first;
// platforms that must start their socket layer before use do it here. On
// POSIX systems there is nothing to start.

namespace streamtools {

class sock_init_static {
public:
    sock_init_static();
    ~sock_init_static();
    sock_init_static(const sock_init_static&) = delete;
    sock_init_static& operator=(const sock_init_static&) = delete;

    // The one-time start-up of the platform's socket layer.
    static void init();
};

class sock_init {
public:
    sock_init();
};

} // namespace streamtools
