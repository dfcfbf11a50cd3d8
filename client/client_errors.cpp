/*
 * Builds the message texts of the client's exceptions and holds their destructors. Each
 * constructor here assembles its whole text and passes it to exception_client_text, which stores
 * it, so what() only returns the stored string. The reasons and steps passed in are placed inside
 * parentheses within a sentence, so they should be short phrases without a full stop.
 */
#include "client/client_errors.h"

namespace trel {

// The destructors are defined here rather than in the header so that, under the Itanium C++ ABI,
// each class's vtable and type information are emitted once, in this file.
exception_client_text::~exception_client_text() = default;
exception_connection_closed::~exception_connection_closed() = default;

exception_request_refused::exception_request_refused(const std::string& request)
    : exception_client_text("Request refused by the server: " + request)
{
}
exception_request_refused::~exception_request_refused() = default;

// Both parameters are strings, so swapping them would compile unnoticed: the reply comes first,
// and "A", "B" reads "Unexpected reply A to B".
exception_unexpected_reply::exception_unexpected_reply(const std::string& reply, const std::string& request)
    : exception_client_text("Unexpected reply " + reply + " to " + request)
{
}
exception_unexpected_reply::~exception_unexpected_reply() = default;

// The common base of the refusals raised before a restore changes anything, so one handler for it
// catches them all.
exception_restore_refused::~exception_restore_refused() = default;

// Host "h", port 4000 and the reason "closed by the server" give "The connection to h:4000 was
// lost (closed by the server)."
exception_connection_lost::exception_connection_lost(const std::string& host, long port, const std::string& why)
    : exception_client_text("The connection to " + host + ":" + std::to_string(port) + " was lost (" + why + ").")
{
}
exception_connection_lost::~exception_connection_lost() = default;

exception_not_connected::exception_not_connected(const std::string& host, long port, const std::string& why)
    : exception_client_text("Not connected to " + host + ":" + std::to_string(port) + " (" + why + ").")
{
}
exception_not_connected::~exception_not_connected() = default;

namespace {

// Whole seconds when the limit is a number of them, else milliseconds.
std::string limit_text(std::chrono::milliseconds limit)
{
    // 30000 gives "30 seconds", 1000 gives "1 second", and 1500 stays "1500 ms", so a fraction is
    // never rounded away.
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + (limit.count() == 1000 ? " second" : " seconds");
    return std::to_string(limit.count()) + " ms";
}

} // namespace

exception_connect_timed_out::exception_connect_timed_out(const std::string& host, long port,
                                                         std::chrono::milliseconds limit)
    : exception_client_text("The server at " + host + ":" + std::to_string(port) + " did not answer within " +
                            limit_text(limit) + "; not connected.")
{
}
exception_connect_timed_out::~exception_connect_timed_out() = default;

// The count is the number of results still to be fetched, not the size of the selection: 12 gives
// "with 12 results not fetched: select again."
exception_selection_ended::exception_selection_ended(const std::string& host, long port, const std::string& why,
                                                     std::uint64_t unfetched)
    : exception_client_text("The selection ended with its connection to " + host + ":" + std::to_string(port) + " (" +
                            why + ") with " + std::to_string(unfetched) + " results not fetched: select again.")
{
}
exception_selection_ended::~exception_selection_ended() = default;

exception_not_trel_server::exception_not_trel_server(const std::string& host, long port, const std::string& why)
    : exception_client_text("The server at " + host + ":" + std::to_string(port) + " is not a trel server (" + why +
                            ").")
{
}
exception_not_trel_server::~exception_not_trel_server() = default;

exception_handshake_closed::exception_handshake_closed(const std::string& host, long port, const std::string& step)
    : exception_client_text("The connection to " + host + ":" + std::to_string(port) +
                            " was closed during the handshake (" + step + ").")
{
}
exception_handshake_closed::~exception_handshake_closed() = default;

// Takes no host or port, as the failure lies in the program and not in a connection. The two
// literals join into one string, so the space that ends the first is needed.
exception_library_not_initialised::exception_library_not_initialised()
    : exception_client_text("The trel library is not initialised: call trel::init() once at the start of main, "
                            "before connecting.")
{
}
exception_library_not_initialised::~exception_library_not_initialised() = default;

exception_request_interrupted::exception_request_interrupted(const std::string& host, long port)
    : exception_client_text("Interrupted: the connection to " + host + ":" + std::to_string(port) +
                            " was closed before the server answered.")
{
}
exception_request_interrupted::~exception_request_interrupted() = default;

// This class and the next five derive from exception_restore_refused. Their texts come complete
// from the code that raises them, so only destructors are needed here.
exception_backup_invalid::~exception_backup_invalid() = default;
exception_backup_truncated::~exception_backup_truncated() = default;
exception_backup_other_form::~exception_backup_other_form() = default;
exception_backup_unresolved::~exception_backup_unresolved() = default;
exception_backup_objects_exist::~exception_backup_objects_exist() = default;
exception_backup_conflict::~exception_backup_conflict() = default;
// From here on the classes derive directly from exception_client_text, so a handler for
// exception_restore_refused does not catch them. That matters most for
// exception_restore_incomplete, where the database may already have changed.
exception_backup_interrupted::~exception_backup_interrupted() = default;
exception_restore_incomplete::~exception_restore_incomplete() = default;
exception_backup_incomplete::~exception_backup_incomplete() = default;
exception_backup_unwritable::~exception_backup_unwritable() = default;
exception_backup_write_failed::~exception_backup_write_failed() = default;

} // namespace trel
