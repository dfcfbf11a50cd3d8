#pragma once
// The running server: it listens for clients and runs every accepted
// connection on a thread of its own, keeps the server's own database and the
// server definition, owns the open databases, checks logins and lets
// sessions connect to databases (the session side of it is SessionServer),
// and observes the server's own stored objects.
//
// Two halves. Serving (DatabaseServer.cpp): the accept loop's dispatch, the
// set of live connections and the sessions they make, the refresh of the
// server's own objects after another session changed them, the orderly stop
// and the tidy-up. The catalogue (DatabaseServer_*.cpp): the server's own
// database "trel::server" with the server definition, its users, groups and
// database definitions, the open databases, logins and access. A server made
// with the public constructor has both; tests of the serving half derive a
// server of their own and supply the catalogue's hooks themselves.
//
// What the program that runs the server uses:
//   - the derived server's constructor, which listens on host:port (the
//     constructor below) with the given connection_limits;
//   - run(), the socket library's accept loop, on one thread: it returns
//     once a stop has closed the listening socket;
//   - shut_down(), from any thread but a signal handler (a signal is handed
//     to an ordinary thread first), also from a connection's own thread;
//   - tidy(), once run() has returned, before the server is deleted.
// The rest of the public part is what connections and the store call.
//
// Locks: the connection mutex guards the live connections and the stop
// flags, the server mutex the catalogue and the change mark. Both are
// recursive; the connection mutex is always taken first.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "catalogue/DBGroup.h"
#include "catalogue/ServerDefinition.h"
#include "platform/directory.h"

#include "platform/streamtools/server.h"
#include "server/DBConnection.h"
#include "store/ObjectObserver.h"
#include "database/SessionServer.h"
#include "server/SessionTable.h"
#include "server/connection_limits.h"
#include "server/peer_fault_log.h"
#include "server/refused_logins.h"
#include "server/session_rights.h"

namespace trel {

class ObjectDB;
class odb;
class srl_bin_reg;
struct catalogue_rights;

class DatabaseServer : public streamtools::server<DBConnection, streamtools::thread_multi>,
                       public ObjectObserver,
                       public SessionServer {
public:
    enum class startup_options { log_object_ids = 0 };

    // The server's own user, bound in-process, never a login user.
    static const user_id _server_user_id;
    static const user_id _server_root_uid;
    static const group_id _server_root_gid;

    // Listens on host:port (the socket library's exception when it cannot),
    // opens the server's own database in server_dir and reads the server
    // definition. When there is none (the first start) it creates it with
    // the group and user "root", commits it and returns stopped. Root then
    // has no password and cannot log in until set_root_password gives it
    // one. New databases are made under databases_dir.
    DatabaseServer(const std::string& host, long port, const directory& server_dir,
                   const directory& databases_dir, const std::set<startup_options>& options,
                   const connection_limits& limits = {});

    // Stops serving when nobody did (no catalogue work: a derived server
    // stops in its own destructor, while its members still exist) and waits
    // until every connection thread is done with the server.
    ~DatabaseServer() override;

    // Called by the accept loop for every accepted socket: a connection run
    // on a detached thread of its own. At the connection cap, a connection
    // that has not logged in gives way: the one that has waited for its peer
    // the longest (DBConnection::waiting_since), idle, slow or with a
    // request half received, never one whose request is being run; it is
    // told so and closed. While the only ones are being answered, the
    // newcomer waits for one a moment (reply_grace at most). With none, the
    // newcomer is answered exception_server_full and closed. Once the stop has begun the socket
    // is closed at once. A connection that cannot be made or started closes
    // its socket only; the accept loop goes on.
    void dispatch(int socket, unsigned address, long port) override;

    // The command loop at its start and its end: the connection joins or
    // leaves the live connections. A connection that joins once the stop
    // has begun is shut down at once.
    void connection_opened(const DBConnection* connection);
    void connection_closed(const DBConnection* connection);
    std::size_t connection_count() const;
    // How many connections that had not logged in gave way to newcomers at
    // the cap so far.
    std::size_t connections_given_way() const;

    // Told by the store of the server's own database, on the committing
    // thread: the server's copies of its objects are out of date.
    void objects_changed() override;
    // The command loop after every request: refreshes the server's objects
    // when they were reported changed; several changes cost one refresh.
    void cmd_completed();

    // The orderly stop, from any thread but never inside a signal handler:
    // every request running in a session of this server is interrupted,
    // every connection's socket is shut down for reading (a reply being
    // written still goes out, for reply_grace at most; then its socket is
    // shut down whole), every open database is shut down, the call waits
    // until no connection is left (the calling thread's own connection
    // does not count), and the listening socket is closed, which ends the
    // accept loop. A later call returns at once. True.
    bool shut_down();
    static constexpr std::chrono::milliseconds reply_grace{1000};
    // After the stop: waits until it is complete and every connection thread
    // is done with the server, deletes the sessions connections made, then
    // releases the databases.
    void tidy();
    bool stopped() const;
    // Set when the stop begins: every request running in a session of this
    // server takes it as an interrupt (DBSession::check_cancel_flag).
    const std::atomic<bool>& stop_requested() const { return _stop_requested; }

    // The sessions that connections make and take up again.
    SessionTable& sessions() { return _sessions; }

    const connection_limits& limits() const { return _limits; }
    // The pace of the answers to refused logins (connection_limits).
    refused_logins& login_refusals() { return _login_refusals; }
    // The allowance of log lines about peers that have not logged in.
    peer_fault_log& peer_faults() { return _peer_faults; }

    // Whether the session's user belongs, now, to a group of the server's
    // own database: the right to stop the server and to administer
    // databases, users, groups and properties.
    virtual bool administers(const DBSession& session) const;
    // What the session's user may do now: the catalogue is read again first
    // when it changed. Without a catalogue: what the session has, with
    // administers() above.
    session_rights rights_of(const DBSession& session) const;
    // Changes whenever the catalogue may have changed, from the moment the
    // change is reported: rights worked out before are worked out again.
    std::uint64_t catalogue_generation() const { return _catalogue_generation.load(); }

    // ---- the catalogue (null, false or empty without one) ----

    // The server definition; no lock.
    ServerDefinition* get_serverdef() const;
    // The programming interface over the server's own session. Every use
    // holds the server mutex, which it shares with the catalogue's
    // operations.
    odb& serverdb();
    std::recursive_mutex& server_mutex() { return _server_mutex; }

    // Copies taken under the server mutex: the maps change while other
    // sessions commit.
    std::map<database_name, ObjectDB*> doms() const;
    std::set<database_name> domdefs() const;
    std::set<user_id> users() const;
    std::set<group_id> groups() const;

    // The definition of that name, after a refresh of the catalogue.
    ServerDefinition::DatabaseDefinition* get_domdef(const database_name& name);
    // The directory a definition's database lies in: its recorded path, read
    // against the server directory when relative.
    directory database_directory(const ServerDefinition::DatabaseDefinition& def) const;
    // The open database of that name, opened and loaded on first use.
    // exception_database_locked (database_lock.h) when another server holds
    // its directory; the other databases are served all the same.
    ObjectDB* get_odb(DBSession& session, const database_name& name);
    // The database when the session's user shares a group with it; the
    // check comes before the database is opened.
    ObjectDB* connect(DBSession& session, const database_name& name) override;
    DatabaseServer* database_server() override { return this; }
    // Creates a database in a new directory named by the definition's id
    // under the databases directory and records the definition, which the
    // server definition then owns (def emptied), with that directory
    // relative to the server directory. False, def kept, when the name is
    // defined or the files cannot be made.
    bool create_odb(std::unique_ptr<ServerDefinition::DatabaseDefinition>& def);
    // Records the definition of a database directory that exists already
    // and loads; ownership as for create_odb.
    bool add_existing_dom(DBSession& session, std::unique_ptr<ServerDefinition::DatabaseDefinition>& def);
    // Not a way to drop a database (a commit of the catalogue without it is):
    // false.
    bool drop_odb(const database_name& name);

    DBUser* get_user(const user_id& id) const;
    DBGroup* get_group(const group_id& id) const;
    // Records a new user or group, which the server definition then owns
    // (the pointer emptied); false, the pointer kept, when the id is taken.
    bool add_user(std::unique_ptr<DBUser>& user);
    bool add_group(std::unique_ptr<DBGroup>& group);
    ref<DBUser> authenticate(const ref<DBSession>& session, const user_id& id,
                             const SessionPwd& proof) const override;
    // By the user's record as the catalogue now stands, whatever its name
    // now (without a catalogue: SessionServer's).
    bool proves(const ref<DBSession>& session, const obj_id& record, const user_id& name,
                const SessionPwd& proof) const override;
    // The catalogue's current record of the user the session logged in as,
    // or null once that user is dropped. The server mutex is held.
    DBUser* user_of(const DBSession& session) const;
    // Root's stored password becomes p, committed; when root shares no group
    // with "trel::server" any more, it is given group "root" (made anew when
    // dropped), which that database is given too, in the same commit, and
    // access_given is set. False, with nothing changed, when the catalogue
    // has no user "root"; std::runtime_error, saying why, with nothing
    // changed, when it names no database "trel::server".
    bool set_root_password(const password& p, bool* access_given = nullptr);
    // std::runtime_error, saying why, when storing these records (a client's
    // commit to the server's own database: `count` records one after the
    // other) would break a rule of the catalogue (catalogue_guard.h).
    // database_registry: the server database's own, which names the classes
    // of serializers the process lacks.
    void check_catalogue_change(const std::string& records, std::uint64_t count,
                                const srl_bin_reg* database_registry);

protected:
    // Listens on host:port (the socket library's exception when it cannot)
    // and makes the serializers that connections read requests with.
    DatabaseServer(const std::string& host, long port, const connection_limits& limits = {});

    // The catalogue's part of the stop: every open database shuts down (its
    // queues close, which wakes the requests waiting on them). Both mutexes
    // are held.
    virtual void shut_down_databases();
    // The catalogue's part of the tidy-up: the server's own session leaves
    // its database, every open database writes its index state and is
    // released, and so is the server definition. The server mutex is held.
    virtual void tidy_databases();
    // Reads the server's own objects again from its database. The server
    // mutex is held.
    virtual void refresh_server_objects();

private:
    struct catalogue;
    // The rights as the last reading of the catalogue gave them, when no
    // change was reported since; null otherwise. Takes no catalogue lock.
    std::shared_ptr<const catalogue_rights> rights_table_if_current() const;
    // The same, the catalogue read again first when it changed.
    std::shared_ptr<const catalogue_rights> current_rights_table() const;
    // Reads the server definition, or makes it on a first start.
    void start_catalogue(const directory& server_dir, const std::set<startup_options>& options);
    void first_start(const directory& server_dir);
    // Reads the catalogue again when the store reported a change since the
    // last reading. The server mutex is held.
    void refresh_catalogue();
    // Matches the open databases with the catalogue as now read: one whose
    // directory it names under another name moves to that name, one it no
    // longer names is dropped (catalogue::dropped). The server mutex is held.
    void close_dropped();
    // Renames the directory of a dropped database to "<directory>.dropped"
    // (or "...dropped-<n>" when taken) and forces the rename; one log line
    // names both and why.
    static void set_aside(const directory& dir, const std::string& why);
    // The directories the catalogue's definitions name.
    std::set<std::filesystem::path> named_directories() const;
    // What a crash can leave in the databases directory: a directory the
    // server made (16 hexadecimal digits) that no definition in `named`
    // names is set aside when it holds objects (a drop the server did not
    // get to move aside) and removed when it holds none (a creation cut
    // off); one log line each. A directory another server holds locked is
    // left alone.
    void set_aside_unnamed(const std::set<std::filesystem::path>& named);
    // Observes the object from now on.
    void observe(const obj_id& id);

    // The connection that gave way to a newcomer at the cap, or null when
    // none could; the connection mutex is held.
    const DBConnection* giving_way() const;
    // Whether a connection without a login has a request being run (it may
    // give way once the request is answered); the connection mutex is held.
    bool answering_without_login() const;

    // Shuts every connection down and closes the listening socket, without
    // the catalogue; the connection mutex is held.
    void stop_serving(std::unique_lock<std::recursive_mutex>& lock, bool with_databases);

    mutable std::recursive_mutex _server_mutex;
    // Told when a database's open (get_odb) ended, with the server mutex.
    std::condition_variable_any _opened_cv;
    // Set by objects_changed, cleared by cmd_completed, both under the server
    // mutex; read first without it, so that a request that finds nothing
    // changed takes no lock.
    std::atomic<bool> _server_objects_changed{false};
    // Counts the reported changes of the catalogue (rights_of above).
    std::atomic<std::uint64_t> _catalogue_generation{0};
    // Guards the pointer to the rights last read (held for a copy only).
    mutable std::mutex _rights_mutex;
    mutable std::shared_ptr<const catalogue_rights> _rights;

    mutable std::recursive_mutex _connections_mutex;
    std::condition_variable_any _connections_cv;
    // The live connections, which the stop waits for.
    std::set<const DBConnection*> _connections;
    // Connections whose thread may still use the server: those above, and a
    // connection whose own thread ran the stop until its loop ends.
    std::set<const DBConnection*> _serving;
    bool _stopping = false;
    bool _stopped = false;
    std::atomic<bool> _stop_requested{false};
    // Set while newcomers are refused at the connection cap: one log line
    // for each run of refusals, not one for each newcomer.
    bool _refusing = false;
    // The same for connections that give way at the cap, and their count.
    bool _giving_way = false;
    std::size_t _given_way = 0;

    const connection_limits _limits;
    refused_logins _login_refusals;
    peer_fault_log _peer_faults;
    // Sessions leave their databases when they are deleted, so tidy empties
    // the table before the databases go.
    SessionTable _sessions;
    // Last: made after the serving half, released before it.
    std::unique_ptr<catalogue> _catalogue;
};

} // namespace trel
