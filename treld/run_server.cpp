/*
 * Runs one server from taking the lock to the exit status, and turns a process into a daemon. The
 * lock is held from before the server is made until it has tidied up. In between, the server
 * either serves until it is shut down or just has its root password set; both ways end in the same
 * tidy-up.
 */
#include "treld/treld_main.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/directory.h"
#include "treld/console.h"
#include "treld/lock_file.h"
#include "treld/stop_signals.h"

namespace trel::treld {

int run_server(const server_settings& settings, const startup_flags& flags,
               const std::optional<std::string>& root_password, const server_backend& backend,
               stop_signals* signals)
{
    const directory databases(settings.database_directory);
    (void)databases.mkcwd();
    lock_file lock;
    if (!lock.lock(databases)) {
        if (lock.held_elsewhere())
            say("Shutting down, lock file '{}' locked by another process.\n",
                lock_file::lock_filepath(databases).str());
        else
            say("Shutting down, the lock file '{}' cannot be made or opened (is the databases directory "
                "writable?).\n",
                lock_file::lock_filepath(databases).str());
        return 1;
    }
    // Said in words before the server is made, which would fail on it.
    if (const std::string problem = unlistenable_setting(settings); !problem.empty()) {
        print_now(fmt::format("ERROR, the server cannot start: {}.\n", problem));
        lock.unlock();
        return 1;
    }
    std::unique_ptr<served_server> server = backend.make_server(settings, flags);
    int status = 0;
    say("Server started from '{}': {}:{}.\n", settings.server_directory, settings.host, settings.port);
    if (!root_password) {
        // Detaches on every way out of this block, also when run throws, so signals does not keep
        // a pointer to a server about to be destroyed.
        struct attached {
            stop_signals* signals;
            ~attached()
            {
                if (signals)
                    signals->detach();
            }
        } guard{signals};
        if (signals)
            signals->attach(server.get());
        server->run();
    } else {
        say("Setting root password and exiting.\n");
        try {
            if (!server->set_root_password(*root_password)) {
                print_now("ERROR: the root password is not set: the server has no user 'root'.\n");
                status = 1;
            }
        } catch (const std::exception& e) {
            print_now(fmt::format("ERROR: the root password is not set: {}\n", e.what()));
            status = 1;
        }
        // The accept loop never ran on this path, and tidy waits for a stop to complete, so the
        // stop is asked for here, after a failure too.
        server->shut_down();
    }
    say("Shutting down, tidying up.\n");
    server->tidy();
    // Not before tidy: that still writes the databases' index state, which the lock keeps other
    // servers away from.
    lock.unlock();
    say("Shutting down, exiting.\n");
    server.reset();
    return status;
}

// True comes back in both processes, with parent telling them apart. False means that the fork
// failed, or, in the child, a later step.
bool detach_as_daemon(bool& parent)
{
    parent = false;
    // Text still buffered would be copied by the fork and could be written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid > 0) {
        parent = true;
        return true;
    }
    // Nothing the server writes is for other users, a daemon's files too.
    ::umask(077);
    if (::setsid() < 0)
        return false;
    // Descriptors 0 to 2 stay taken, by /dev/null: a file or socket opened
    // later must never receive what is written to standard output.
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0)
        return false;
    // If descriptor 0 was closed at the start, open returned 0 itself: it is then copied to 1 and
    // 2 and must stay open, hence both tests on null_fd.
    for (int fd = 0; fd <= 2; ++fd)
        if (null_fd != fd && ::dup2(null_fd, fd) < 0)
            return false;
    if (null_fd > 2)
        ::close(null_fd);
    started_as_daemon.store(true);
    return true;
}

} // namespace trel::treld
