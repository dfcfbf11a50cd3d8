#pragma once
// Stop signals turned into an orderly stop. The handlers only write the
// signal's number into a pipe; a thread of its own reads it and stops the
// attached server, holding none of the server's locks and never inside a
// handler. SIGTERM, SIGINT, SIGHUP and SIGTSTP stop the server; SIGPIPE and
// SIGXFSZ are ignored; SIGSEGV (unless left alone) reports and ends the process at once:
// a process that faulted must not write index state, which a restart
// rebuilds from the transaction log instead.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "treld/served_server.h"

namespace trel::treld {

class stop_signals {
public:
    // Installs the handlers and starts the stop thread. Call after the
    // process has detached (a fork keeps only the calling thread).
    explicit stop_signals(bool handle_segv);
    // Restores the default handlers (SIGPIPE and SIGXFSZ stay ignored) and ends the
    // thread.
    ~stop_signals();
    stop_signals(const stop_signals&) = delete;
    stop_signals& operator=(const stop_signals&) = delete;

    // From now on a stop signal stops this server; one that came while no
    // server was attached stops it at once.
    void attach(served_server* server);
    // Waits until a stop under way is done with the server; later signals
    // are only noted.
    void detach();

    // The texts a stop prints for a signal ("SIGTSTP" shows as "SIGSTOP").
    static const char* signal_name(int signo);

private:
    void run();
    void stop(int signo);

    std::mutex _mutex;
    std::condition_variable _done;
    served_server* _server = nullptr;
    bool _busy = false;
    int _pending = 0;
    int _pipe[2] = {-1, -1};
    std::thread _thread;
};

} // namespace trel::treld
