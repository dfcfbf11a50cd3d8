/*
 * Carries out client requests inside the server process by playing both ends of the exchange over
 * two memory streams. The operations that do real work build a request object on the stack and
 * pass it to execute, which calls run for the turn and then checks the class of the reply. run
 * uses two object models, the client's for sending the request and reading the reply, and
 * _cmd_model for the server side. Single-object requests and most commits follow their turn with a
 * second one, update_lists, to bring object versions up to date.
 */
#include "database/DBClientIfLocal.h"

#include <sstream>
#include <typeinfo>

#include "catalogue/db_property.h"
#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "client/ClientObjectModel.h"
#include "error/Log.h"
#include "error/exception_text.h"
#include "error/LogEntrySession.h"
#include "protocol/admin/CmdChangeUserPwd.h"
#include "protocol/admin/CmdCreateDatabase.h"
#include "protocol/admin/CmdDropDatabase.h"
#include "protocol/objects/CmdObjectNameMapping.h"
#include "protocol/objects/CmdObjectStatus.h"
#include "protocol/objects/CmdRequestNamedObject.h"
#include "protocol/objects/CmdRequestObject.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/objects/ResponseObject.h"
#include "protocol/objects/ResponseObjectStatus.h"
#include "protocol/ResponseSuccess.h"
#include "query/Expression.h"
#include "database/SessionServer.h"

namespace trel {

// The text is put together here because what() is noexcept and only returns a pointer into it;
// that pointer is valid as long as the exception object.
exception_local_request_refused::exception_local_request_refused(const std::string& request)
    : _text("Request refused: " + request)
{
}

exception_local_request_refused::~exception_local_request_refused() = default;

DatabaseServer& DBClientIfLocal::ConIf::server() const
{
    // Both steps can come up empty, a session without a server and a server without a database
    // server, and both end in the same std::bad_cast.
    DatabaseServer* server = _session->server() ? _session->server()->database_server() : nullptr;
    if (!server)
        throw std::bad_cast();
    return *server;
}

DBClientIfLocal::DBClientIfLocal(ClientObjectModel& model, DBSession& session)
    : _client_model(model), _local_session(&session), _session_ref(&session), _conif(session)
{
}

DBClientIfLocal::~DBClientIfLocal() = default;

void DBClientIfLocal::refused(const Cmd& request)
{
    // The concrete type is looked up from the object, so the message names the actual request
    // class instead of the common base Cmd.
    throw exception_local_request_refused(Cmd::kmv_class.get_concrete_type(&request).clsid().text());
}

namespace {

// Ends the server side of an in-process turn however it ends: the client's
// model forgets the request, and the request gives back its side of the store.
class local_turn {
public:
    local_turn(Cmd& request, ClientObjectModel& model) : _request(request), _model(model) {}
    ~local_turn()
    {
        // The requests made in this file are local variables of their callers, so a record left in
        // the client's model would point at a dead object once the caller returns.
        _model.rmobj_r(obj_ref(&Cmd::kmv_class, &_request).get_concrete_ref(), 2);
        try {
            // This runs in a destructor, possibly while another exception is passing through.
            // Letting a failure of exit escape would end the process, so it is logged and the
            // original outcome stands.
            _request.exit();
        } catch (const std::exception& e) {
            if (Log::error.active())
                Log::error(LogEntry(std::string("In-process request exit failed: ") + e.what()));
        }
    }
    local_turn(const local_turn&) = delete;
    local_turn& operator=(const local_turn&) = delete;

private:
    Cmd& _request;
    ClientObjectModel& _model;
};

} // namespace

// Runs one turn and hands the reply to the caller, who owns it. The streams and the reply are
// declared outside the inner block because they are still needed after the request has left the
// store.
std::unique_ptr<Response> DBClientIfLocal::run(Cmd& request)
{
    std::stringstream wire;
    request.post_send(_client_model, wire);
    wire.flush();
    _local_session->access(nullptr);
    std::unique_ptr<Response> reply;
    std::stringstream back;
    {
        // Declared before enter, so the clean-up also happens when enter or a later step throws.
        // It runs at the closing brace, after the reply has been written to back.
        local_turn turn(request, _client_model);
        request.enter(wire);
        request.post_recv_local(_cmd_model, wire);
        request.execute(_conif);
        reply = request.take_response();
        // The records behind a reply are copied from the snapshot the
        // request holds, so the reply is written before the request leaves
        // the store.
        if (reply && !reply->failed())
            reply->post_send(_cmd_model, back);
    }
    if (!reply)
        refused(request);
    // This test has to come before the general failed() check below; otherwise a carried exception
    // would be returned as if it were a plain refusal. The refused call after rethrow covers a
    // rethrow that returns.
    if (const auto* failure = dynamic_cast<const ResponseFailedException*>(reply.get())) {
        failure->rethrow();
        refused(request);
    }
    // A plain refusal was never written to back, so there is nothing to read and it goes out as it
    // is. Whether it becomes an exception or a null reference is up to the caller.
    if (reply->failed())
        return reply;
    reply->post_recv(_client_model, back);
    // The caller will destroy the reply, so the client's model must not keep a record of it.
    _client_model.rmobj_r(obj_ref(&Response::kmv_class, reply.get()).get_concrete_ref(), 2);
    return reply;
}

obj_ref DBClientIfLocal::request_one(Cmd& request)
{
    // Asking for the base class lets a plain refusal pass the class check in expect and be
    // answered with null. The narrower class is tested afterwards, so any other unexpected reply
    // still raises.
    std::unique_ptr<ResponseSessionBase> reply = execute<ResponseSessionBase>(request);
    if (reply->failed())
        return obj_ref::null();
    auto* object = dynamic_cast<ResponseObject*>(reply.get());
    if (!object)
        refused(request);
    // This turn starts only after the request's own turn has ended. It handles its own standard
    // exceptions, so a failed status exchange does not lose the object already received.
    update_lists();
    return object->object(_client_model);
}

void DBClientIfLocal::update_lists()
{
    // The commits have already succeeded when they come here, so a failure must not look like a
    // failed commit. For example, if the status request is refused, execute throws, the handler
    // logs it and calls unreport, and commit returns normally.
    try {
        std::vector<CmdObjectStatus::ClientInfo> items;
        _client_model.client_status([&items](const obj_id& id, obj_version client, obj_version download) {
            items.emplace_back(id, client.value(), download.value());
        });
        CmdObjectStatus status(session(), items);
        auto reply = execute<ResponseObjectStatus>(status);
        for (const ResponseObjectStatus::ServerInfo& s : reply->server_status())
            _client_model.server_status(s.id, obj_version(s.server_version));
    } catch (const std::exception& e) {
        if (Log::error.active())
            Log::error(LogEntrySession(typeid(DBClientIfLocal), _session_ref,
                                       "Catch when updating object lists: " + exception_text(e)));
        _client_model.unreport();
    }
}

obj_ref DBClientIfLocal::request(const obj_id& id)
{
    CmdRequestObject request(session(), id, fetch_options());
    return request_one(request);
}

obj_ref DBClientIfLocal::request(const object_name& name)
{
    CmdRequestNamedObject request(session(), name);
    return request_one(request);
}

obj_ref DBClientIfLocal::request(const_obj_info_iterator first, const_obj_info_iterator last)
{
    if (first == last)
        return obj_ref::null();
    CmdRequestObject request(session(), first, last);
    // Naming ResponseObject here means a plain refusal raises an exception, unlike the requests
    // for a single object.
    return execute<ResponseObject>(request)->object(_client_model);
}

void DBClientIfLocal::commit(const obj_info* info)
{
    CmdUpdateObjects request(_client_model, _details, session(), info);
    execute<ResponseSuccess>(request);
    update_lists();
}

void DBClientIfLocal::commit(obj_info_iterator first, obj_info_iterator last)
{
    CmdUpdateObjects request(_client_model, _details, session(), first, last);
    execute<ResponseSuccess>(request);
}

void DBClientIfLocal::commit(const std::vector<const obj_info*>& infos)
{
    CmdUpdateObjects request(_client_model, _details, session(), infos);
    execute<ResponseSuccess>(request);
    update_lists();
}

void DBClientIfLocal::commit(const std::vector<internalized_instance>& instances)
{
    CmdUpdateObjects request(_client_model, _details, session(), instances);
    execute<ResponseSuccess>(request);
    update_lists();
}

std::uint64_t DBClientIfLocal::execute(ValueExpression* expression)
{
    // The caller gives up ownership with the call even though nothing is evaluated, so the
    // expression is freed here to avoid a leak; a null pointer is harmless to delete.
    delete expression;
    return 0;
}

std::uint64_t DBClientIfLocal::select(const obj_ref&, SetExpression* expression, fetch_options)
{
    delete expression;
    return 0;
}

std::uint64_t DBClientIfLocal::fetch(const obj_ref&, fetch_options) { return 0; }

std::uint64_t DBClientIfLocal::erase(SetExpression* expression)
{
    delete expression;
    return 0;
}

user_id DBClientIfLocal::userid() const { return {}; }

database_name DBClientIfLocal::modelid() const { return {}; }

void DBClientIfLocal::name_map(const object_name& name, const obj_id& id)
{
    CmdObjectNameMapping request(session(), name, id);
    execute<ResponseSuccess>(request);
}

void DBClientIfLocal::change_user_pwd(const password& current, const password& next)
{
    // The current password travels bound to the session in a SessionPwd, so the request is built
    // from session() twice.
    CmdChangeUserPwd request(session(), SessionPwd(session(), current), next);
    execute<ResponseSuccess>(request);
}

void DBClientIfLocal::create_database(const database_name& name, const std::vector<group_id>& groups,
                                      const std::string& description, const std::string& file_path)
{
    CmdCreateDatabase request(session(), name, groups, description, file_path);
    execute<ResponseSuccess>(request);
}

void DBClientIfLocal::drop_database(const database_name& name)
{
    CmdDropDatabase request(session(), name);
    execute<ResponseSuccess>(request);
}

Queue::QueueStatus DBClientIfLocal::queue_open(ref<Queue>&, const queue_id&)
{
    return Queue::QueueStatus::status_failed;
}

Queue::QueueStatus DBClientIfLocal::queue_close(const ref<Queue>&) { return Queue::QueueStatus::status_failed; }

Queue::QueueStatus DBClientIfLocal::queue_pop(obj_ref&, const ref<Queue>&) { return Queue::QueueStatus::status_failed; }

Queue::QueueStatus DBClientIfLocal::queue_peek(obj_ref&, const ref<Queue>&)
{
    return Queue::QueueStatus::status_failed;
}

Queue::QueueStatus DBClientIfLocal::queue_push(const ref<Queue>&, obj_info_iterator, obj_info_iterator,
                                               obj_info_iterator, obj_info_iterator)
{
    return Queue::QueueStatus::status_failed;
}

// The property arrives by value, so it is destroyed when the call returns, although nothing is
// stored.
void DBClientIfLocal::set_db_property(db_property_key, std::unique_ptr<db_property>) {}

void DBClientIfLocal::set_server_property(db_property_key, std::unique_ptr<db_property>) {}

// Callers must be ready for null, which is the answer for any key.
std::unique_ptr<db_property> DBClientIfLocal::get_db_property(db_property_key) { return nullptr; }

std::unique_ptr<db_property> DBClientIfLocal::get_server_property(db_property_key) { return nullptr; }

} // namespace trel
