#pragma once
// The command loop on a free loopback port in front of a real user
// database, and clients that speak to it as the client library does,
// reading the object records that follow an object reply.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/Queue.h"
#include "client/ClientObjectModel.h"
#include "client/types/PeerDetails.h"
#include "protocol/session/CmdConnect.h"
#include "protocol/session/CmdCreateSession.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/queues/CmdQueuePushObject.h"
#include "protocol/objects/ResponseObjectBase.h"
#include "protocol/ResponseSuccess.h"
#include "server/tests/loop_test_support.h"
#include "database/tests/object_db_test_support.h"

namespace queuetest {

// The stub catalogue of the loop tests, whose sessions connect to the
// given database; its stop closes the database's queues, as the server's does.
class db_server : public looptest::stub_server {
public:
    db_server(long port, trel::ObjectDB& db) : stub_server(port, {}), _db(db) {}
    trel::ObjectDB* connect(trel::DBSession&, const trel::database_name&) override { return &_db; }

protected:
    void shut_down_databases() override { _db.shut_down(); }

private:
    trel::ObjectDB& _db;
};

// The server listening with its accept loop running; stopped and tidied when
// it goes.
class running_db_server {
public:
    explicit running_db_server(trel::ObjectDB& db)
    {
        for (int attempt = 0;; ++attempt) {
            port = looptest::free_port();
            try {
                server = std::make_unique<db_server>(port, db);
                break;
            } catch (const streamtools::exception_socket_bind&) {
                if (attempt >= 20)
                    throw;
            }
        }
        _accept = std::thread([this] { server->run(); });
    }
    ~running_db_server()
    {
        server->shut_down();
        _accept.join();
        server->tidy();
    }
    running_db_server(const running_db_server&) = delete;
    running_db_server& operator=(const running_db_server&) = delete;

    long port = 0;
    std::unique_ptr<db_server> server;

private:
    std::thread _accept;
};

// Keeps the objects an object reply's records bring, by id, and destroys
// them when it goes.
class keeping_model : public prototest::wire_model {
public:
    ~keeping_model() override
    {
        for (auto& [id, r] : _read)
            r.cls()->destroy(r.ptr());
    }
    void internalized(const trel::obj_ref& r, const trel::object_meta& meta) override
    {
        if (!r.ptr())
            return;
        // The same object read again (peeked twice): the newer copy counts.
        const auto [it, added] = _read.emplace(meta.id(), r);
        if (!added) {
            it->second.cls()->destroy(it->second.ptr());
            it->second = r;
        }
    }
    trel::obj_ref find(const trel::obj_id& id) override
    {
        const auto it = _read.find(id);
        return it == _read.end() ? trel::obj_ref() : it->second;
    }

private:
    std::map<trel::obj_id, trel::obj_ref> _read;
};

// A connection logged in (as alice unless told otherwise) and connected to
// the database.
class queue_client {
public:
    explicit queue_client(long port, const std::string& user = "alice", const std::string& clear = "secret")
        : _socket(port)
    {
        const auto made = exchange(trel::CmdCreateSession());
        if (!made || !dynamic_cast<const trel::ResponseSuccess*>(made.get()))
            throw std::runtime_error("no session: " + looptest::class_of(made.get()));
        session = looptest::named(*made);
        step(trel::CmdLogin(session, trel::user_id(user), trel::password(clear)));
        step(trel::CmdConnect(session, trel::database_name("shop")));
    }

    bool send(const trel::Cmd& request) { return _socket.send(request); }
    bool send_bytes(const std::string& bytes) { return _socket.send_bytes(bytes); }
    // The next reply; an object reply's records are read into `objects`.
    std::unique_ptr<trel::ResponseSessionBase> receive()
    {
        auto reply = _socket.receive();
        if (auto* with_objects = dynamic_cast<trel::ResponseObjectBase*>(reply.get()))
            with_objects->post_recv(objects, _socket.in());
        return reply;
    }
    std::unique_ptr<trel::ResponseSessionBase> exchange(const trel::Cmd& request)
    {
        if (!send(request))
            return nullptr;
        return receive();
    }
    // Whether a reply is waiting to be read within the time.
    bool reply_within(std::chrono::milliseconds limit)
    {
        pollfd p{_socket.fd, POLLIN, 0};
        return _socket.in().rdbuf()->in_avail() > 0 || ::poll(&p, 1, int(limit.count())) > 0;
    }

    // Shuts the sending side: the peer says it sends nothing more.
    void stop_sending() { ::shutdown(_socket.fd, SHUT_WR); }
    // Whether the server closes the connection within the time.
    bool closed_by_server(std::chrono::milliseconds limit) { return _socket.closed_by_server(limit); }

    trel::ref<trel::DBSession> session;
    keeping_model objects;

private:
    void step(const trel::Cmd& request)
    {
        const auto reply = exchange(request);
        if (!dynamic_cast<const trel::ResponseSuccess*>(reply.get()))
            throw std::runtime_error("refused: " + looptest::class_of(reply.get()));
    }

    looptest::raw_client _socket;
};

// The bytes of a push of new items with these values to the queue the id
// names, queueing their ids in the same order; the ids go to `ids`. The
// records are prepared in the writer's model, as a client's are.
inline std::string push_bytes(odbtest::client& writer, const trel::ref<trel::DBSession>& session,
                              const trel::obj_id& queue, const std::vector<int>& values, std::vector<trel::obj_id>& ids)
{
    trel::ClientObjectModel& model = writer.odb().objectmodel();
    std::vector<const trel::obj_info*> infos;
    ids.clear();
    for (int v : values) {
        const trel::obj_ref r = trel::obj_ref(odbtest::item::kmv_class, new odbtest::item(v)).get_concrete_ref();
        ids.push_back(model.objectid(r));
        infos.push_back(model.objectinfo(r));
    }
    trel::CmdQueuePushObject request(session, model, trel::PeerDetails(), infos, trel::ref<trel::Queue>(queue), ids);
    std::ostringstream out;
    prototest::wire_model wm;
    trel::srl_bin writer_srl(wm);
    writer_srl.externalize_graph(out, trel::CmdQueuePushObject::kmv_class, &request);
    request.post_send(model, out);
    return out.str();
}

} // namespace queuetest
