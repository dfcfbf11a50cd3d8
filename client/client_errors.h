#pragma once
// Failures the client library itself finds: a connection the server closed,
// a request the server refused without saying why, a reply the request does
// not expect, and backups that cannot be written or restored whole. Like every
// client exception they never travel.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "error/client_exceptions.h"

namespace trel {

// A client exception whose text is given when it is raised.
class exception_client_text : public exception_client_base {
public:
    explicit exception_client_text(std::string text) : _text(std::move(text)) {}
    ~exception_client_text() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// The connection cannot carry a request: the server closed or reset it, or
// it holds bytes no request asked for. Raised before any byte of the request
// went out, so the request may be sent again on a new connection.
class exception_connection_closed final : public exception_client_text {
public:
    using exception_client_text::exception_client_text;
    ~exception_connection_closed() override;
};

// The server answered a request with a plain refusal (a check failed), or
// with a failure whose exception does not travel.
// what(): "Request refused by the server: " and the request's class id.
class exception_request_refused final : public exception_client_text {
public:
    explicit exception_request_refused(const std::string& request);
    ~exception_request_refused() override;
};

// The server answered with a reply of a class the request does not expect.
class exception_unexpected_reply final : public exception_client_text {
public:
    exception_unexpected_reply(const std::string& reply, const std::string& request);
    ~exception_unexpected_reply() override;
};

// The connection to the server is gone: the server stopped, restarted or
// closed it while a request was under way, or no longer knows the session.
// what(): "The connection to HOST:PORT was lost (" and why ")."
class exception_connection_lost final : public exception_client_text {
public:
    exception_connection_lost(const std::string& host, long port, const std::string& why);
    ~exception_connection_lost() override;
};

// A request while the client has no session to send it in: it never
// connected, the last connect failed, close() was called, or the server
// ended or forgot the session. connect(), reconnect() or reopen() makes a
// new one. what(): "Not connected to HOST:PORT (" why ")."
class exception_not_connected final : public exception_client_text {
public:
    exception_not_connected(const std::string& host, long port, const std::string& why);
    ~exception_not_connected() override;
};

// A connect that got no answer within its time (odb::connect_timeout): the
// address takes connections but nothing answers on them, or the network
// drops them. what(): "The server at HOST:PORT did not answer within N
// seconds; not connected."
class exception_connect_timed_out final : public exception_client_text {
public:
    exception_connect_timed_out(const std::string& host, long port, std::chrono::milliseconds limit);
    ~exception_connect_timed_out() override;
};

// A fetch of a selection whose connection ended before every result was
// fetched: the server keeps a selection's results for the connection that
// made it, so the rest cannot be had; select again.
// what(): "The selection ended with its connection to HOST:PORT (" why ")
// with N results not fetched: select again."
class exception_selection_ended final : public exception_client_text {
public:
    exception_selection_ended(const std::string& host, long port, const std::string& why, std::uint64_t unfetched);
    ~exception_selection_ended() override;
};

// What answered at the address is not a trel server: it sent bytes that
// are no trel reply.
// what(): "The server at HOST:PORT is not a trel server (" and why ")."
class exception_not_trel_server final : public exception_client_text {
public:
    exception_not_trel_server(const std::string& host, long port, const std::string& why);
    ~exception_not_trel_server() override;
};

// The connection ended during the handshake before the server answered:
// the server stopped or was stopped, or closed the connection without a
// word. what(): "The connection to HOST:PORT was closed during the
// handshake (" and the step ")."
class exception_handshake_closed final : public exception_client_text {
public:
    exception_handshake_closed(const std::string& host, long port, const std::string& step);
    ~exception_handshake_closed() override;
};

// The program connected before trel::init() ran: no class has its
// serializer yet, so nothing could be written or read.
class exception_library_not_initialised final : public exception_client_text {
public:
    exception_library_not_initialised();
    ~exception_library_not_initialised() override;
};

// The request under way was given up on the caller's behalf: the connection
// was closed before the server answered (odb::abort_operation).
// what(): "Interrupted: the connection to HOST:PORT was closed before the
// server answered."
class exception_request_interrupted final : public exception_client_text {
public:
    exception_request_interrupted(const std::string& host, long port);
    ~exception_request_interrupted() override;
};

// A restore refused before it changed anything in the database: the
// backup is cut short or fails a check, names objects that are neither in it
// nor in the database, or holds objects the database holds already. what()
// says why and where (a byte offset or an object).
class exception_restore_refused : public exception_client_text {
public:
    using exception_client_text::exception_client_text;
    ~exception_restore_refused() override;
};

// A backup whose header or objects cannot be restored: a count or size
// larger than the file holds, a class description that fails its checks, a
// header of another form, a record or text that does not read.
class exception_backup_invalid final : public exception_restore_refused {
public:
    using exception_restore_refused::exception_restore_refused;
    ~exception_backup_invalid() override;
};

// A backup of the other form than the restore was asked to read: a
// record-form backup given to a text restore, or a text backup to a record
// restore. records() tells which form the backup is.
class exception_backup_other_form final : public exception_restore_refused {
public:
    exception_backup_other_form(bool records, const std::string& text)
        : exception_restore_refused(text), _records(records)
    {
    }
    ~exception_backup_other_form() override;
    bool records() const { return _records; }

private:
    bool _records;
};

// A backup that ends before its last object does: inside an object, before
// the closing bracket of the text form, or with fewer objects than its
// header counts.
class exception_backup_truncated final : public exception_restore_refused {
public:
    using exception_restore_refused::exception_restore_refused;
    ~exception_backup_truncated() override;
};

// An object of the backup refers to an object that is neither in the
// backup nor in the database.
class exception_backup_unresolved final : public exception_restore_refused {
public:
    using exception_restore_refused::exception_restore_refused;
    ~exception_backup_unresolved() override;
};

// A class of the backup is defined otherwise in the database: a member of
// the same name has another type there.
class exception_backup_conflict final : public exception_restore_refused {
public:
    using exception_restore_refused::exception_restore_refused;
    ~exception_backup_conflict() override;
};

// The database holds objects of the backup already.
class exception_backup_objects_exist final : public exception_restore_refused {
public:
    using exception_restore_refused::exception_restore_refused;
    ~exception_backup_objects_exist() override;
};

// A restore that failed after it began changing the database (defining
// its classes, committing its objects): what() says what was changed, or
// that whether its objects were committed cannot be told.
class exception_restore_incomplete final : public exception_client_text {
public:
    using exception_client_text::exception_client_text;
    ~exception_restore_incomplete() override;
};

// A backup or restore ended because its caller asked it to stop: a backup
// stream holds what was written so far, a restore changed nothing.
class exception_backup_interrupted final : public exception_client_text {
public:
    using exception_client_text::exception_client_text;
    ~exception_backup_interrupted() override;
};

// A backup that does not hold the objects its header counts: objects were
// deleted while it was written.
class exception_backup_incomplete final : public exception_client_text {
public:
    using exception_client_text::exception_client_text;
    ~exception_backup_incomplete() override;
};

// Objects of a class the backup cannot write so that a restore reads them:
// the database holds no description that gives their serializer.
class exception_backup_unwritable final : public exception_client_text {
public:
    using exception_client_text::exception_client_text;
    ~exception_backup_unwritable() override;
};

// A backup file that could not be written, forced or put in place; the
// file that was there before stays.
class exception_backup_write_failed final : public exception_client_text {
public:
    using exception_client_text::exception_client_text;
    ~exception_backup_write_failed() override;
};

} // namespace trel
