#pragma once
// Test support: one server turn over memory streams. The request is written
// as the client writes it (its own descriptor, then post_send), read back by
// the server's request reader, bound to a fixture session, checked against
// what its session needs, run (enter, post_recv, execute), answered with
// exactly one reply (written, then post_send), and exit runs; the reply is
// read back on the client side through ResponseSessionBase and, as the
// client library does, a carried exception is raised again and post_recv
// runs.
//
// The fixture session is a state, not a logged-in session of a real server:
// the central check reads the state.

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "error/server_exceptions.h"
#include "protocol/Cmd.h"
#include "protocol/CmdSessionBase.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/ResponseSessionBase.h"
#include "protocol/tests/wire_model.h"
#include "protocol/wire_io.h"
#include "database/DBConnectionIf.h"
#include "server/types/DBSession.h"
#include "srl/bin/srl_bin.h"

namespace servertest {

enum class fixture_state { fresh, logged_in, connected, admin };

class fixture_connection : public trel::DBConnectionIf {
public:
    explicit fixture_connection(trel::DBSession& session) : _session(&session) {}
    trel::DBSession* session() const override { return _session; }
    // No running server in the fixture.
    trel::DatabaseServer& server() const override { throw std::logic_error("no server in the turn fixture"); }

private:
    trel::DBSession* _session;
};

class turn_driver {
public:
    static constexpr std::uint64_t session_id = 0x5E55;

    explicit turn_driver(fixture_state state = fixture_state::fresh) : state(state) {}

    // The client's reference to the fixture session.
    static trel::ref<trel::DBSession> client_session() { return trel::ref<trel::DBSession>(trel::obj_id(session_id)); }

    // One turn; the reply as the client reads it, before it is raised again.
    std::unique_ptr<trel::ResponseSessionBase> run(const trel::Cmd& request)
    {
        std::stringstream wire;
        {
            prototest::wire_model client_model;
            trel::srl_bin writer(client_model);
            writer.externalize_graph(wire, trel::cls_reg::get_cls(typeid(request)), &request);
            request.post_send(client_model, wire);
        }
        std::stringstream back;
        serve(wire, back);
        prototest::wire_model client_model;
        trel::srl_bin reader(client_model);
        return trel::read_reply(reader, back);
    }

    // One turn as the client library sees it: a carried exception is raised
    // again, otherwise the reply's post_recv runs.
    std::unique_ptr<trel::ResponseSessionBase> exchange(const trel::Cmd& request)
    {
        auto reply = run(request);
        if (const auto* failure = dynamic_cast<const trel::ResponseFailedException*>(reply.get()))
            failure->rethrow();
        std::istringstream nothing;
        prototest::wire_model client_model;
        reply->post_recv(client_model, nothing);
        return reply;
    }

    fixture_state state;
    trel::DBSession session;
    // Set when a turn refused a request whose trailing data it left unread:
    // the connection would be closed.
    bool closed = false;

private:
    bool satisfies(trel::session_needs needs) const
    {
        switch (needs) {
        case trel::session_needs::nothing:
            return true;
        case trel::session_needs::login:
            return state != fixture_state::fresh;
        case trel::session_needs::database:
            return state == fixture_state::connected || state == fixture_state::admin;
        case trel::session_needs::admin:
            return state == fixture_state::admin;
        }
        return false;
    }

    // The server's part of the turn.
    void serve(std::istream& in, std::ostream& out)
    {
        prototest::wire_model server_model;
        trel::srl_bin reader(server_model);
        const trel::ref<trel::DBSession> bound = client_session();
        std::unique_ptr<trel::Cmd> request;
        std::unique_ptr<trel::Response> reply;
        try {
            request = trel::read_request(reader, in);
            // Binding: a request that names a session must name this one.
            if (auto* named = dynamic_cast<trel::CmdSessionBase*>(request.get())) {
                if (named->session().object_id() != bound.object_id())
                    throw trel::exception_invalid_session_id();
                named->session(trel::ref<trel::DBSession>(&session));
            }
            // The central check, before the request has any effect.
            if (!satisfies(request->needs())) {
                reply = std::make_unique<trel::ResponseFailed>(bound);
                closed = request->sends_trailing_data();
            } else {
                request->enter(in);
                request->post_recv(server_model, in);
                fixture_connection connection(session);
                request->execute(connection);
                reply = trel::turn_reply(*request, bound);
            }
        } catch (const std::exception& e) {
            if (request)
                request->take_response();
            reply = trel::failure_reply(bound, e);
        }
        trel::srl_bin writer(server_model);
        writer.externalize_graph(out, trel::Response::kmv_class, reply.get());
        reply->post_send(server_model, out);
        if (request)
            request->exit();
    }
};

} // namespace servertest
