/*
 * Tracks where a connection stands between its requests, probes its socket, and fills the
 * serializer registry before serving starts. The serving thread reports each request as arriving,
 * running and over, with a pause and resume when an answer has to wait, while another thread may
 * call give_way at the same time. Both sides change the one atomic _standing by compare-exchange,
 * so a request starting to run and a connection giving way cannot both succeed. Once a connection
 * has given way, no method here moves it on.
 */
#include "server/DBConnection.h"

#include <mutex>
#include <typeinfo>

#include <poll.h>
#include <sys/ioctl.h>

#include <fmt/format.h>

#include "catalogue/DBGroup.h"
#include "catalogue/DBUser.h"
#include "catalogue/Queue.h"
#include "catalogue/db_property.h"
#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/option.h"
#include "catalogue/option_value.h"
#include "client/types/DBClient.h"
#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "error/server_exceptions.h"
#include "protocol/protocol_classes.h"
#include "query/query_classes.h"
#include "rfx/types/class_desc_versions.h"
#include "rfx/descriptors/class_member.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_containers.h"
#include "server/DatabaseServer.h"
#include "server/types/DBSession.h"
#include "server/types/index_desc.h"
#include "server/types/object_meta_data.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

DBConnection::DBConnection() : _model(std::make_unique<CommandObjectModel>())
{
    if (Log::info.active())
        Log::info(LogEntrySession(typeid(DBConnection), _session,
                                  fmt::format("New connection, new session: {}", obj_id::null())));
}

DBConnection::~DBConnection() = default;

DatabaseServer& DBConnection::server() const
{
    // The base must be named, or this method would call itself. A null server raises the same
    // exception as the reference cast below does for a server of another type, so callers meet one
    // kind of failure.
    streamtools::server_base* owner = connection_base::server();
    if (!owner)
        throw std::bad_cast();
    return dynamic_cast<DatabaseServer&>(*owner);
}

bool DBConnection::bytes_waiting() const
{
    // Asks the kernel how many bytes are unread without taking them; bytes the thread has already
    // read no longer count. A failing ioctl counts as nothing waiting.
    const int socket = _socket.load();
    int waiting = 0;
    return socket >= 0 && ::ioctl(socket, FIONREAD, &waiting) == 0 && waiting > 0;
}

bool DBConnection::peer_gone() const
{
    const int socket = _socket.load();
    if (socket < 0)
        return true;
    // POLLHUP and POLLERR are reported without being asked for, so only POLLRDHUP is requested.
    // The zero timeout makes this a probe that does not block.
    pollfd p{socket, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool DBConnection::give_way(give_way_reason why) const
{
    const standing gone =
        why == give_way_reason::connection_cap ? standing::gave_way_at_cap : standing::gave_way_at_address_limit;
    int current = _standing.load();
    // A failed exchange loads the present standing into current, so each round judges the newest
    // value; the weak form may also fail for no reason and needs the loop.
    for (;;) {
        const standing now = standing(current);
        if (now != standing::between && now != standing::receiving)
            return false;
        // Only a connection between requests is spared for having bytes waiting. One already
        // receiving may be made to give way in the middle of its request.
        if (now == standing::between && bytes_waiting()) {
            // Its peer has begun the next request, which its thread has not
            // come to read yet: arriving from now.
            if (_standing.compare_exchange_weak(current, int(standing::receiving))) {
                waiting_from_now();
                return false;
            }
            continue;
        }
        // The standing must change before the reading side is shut down: the woken thread then
        // finds gave_way() true and can say why, instead of taking the end of input for a peer
        // that closed.
        if (_standing.compare_exchange_weak(current, int(gone)))
            break;
    }
    // Its thread wakes from its wait for the peer, says why and ends; a
    // reply being written would still go out.
    shut_down_reading();
    return true;
}

bool DBConnection::request_arriving() const
{
    int current = _standing.load();
    for (;;) {
        switch (standing(current)) {
        case standing::settled:
        // give_way may have set this already on seeing the first bytes; the start of the wait then
        // stays as it was stamped there.
        case standing::receiving:
            return true;
        case standing::between:
            if (_standing.compare_exchange_weak(current, int(standing::receiving))) {
                waiting_from_now();
                return true;
            }
            continue;
        default:
            return !gave_way();
        }
    }
}

// Once this returns true for a connection not logged in, give_way refuses until request_paused or
// turn_over moves the standing on. Only the two gave-way standings reach the default.
bool DBConnection::request_running() const
{
    int current = _standing.load();
    for (;;) {
        switch (standing(current)) {
        case standing::settled:
        case standing::running:
            return true;
        case standing::between:
        case standing::receiving:
            if (_standing.compare_exchange_weak(current, int(standing::running)))
                return true;
            continue;
        default:
            return false;
        }
    }
}

void DBConnection::request_paused() const
{
    int running = int(standing::running);
    // One strong exchange is enough, as it does not fail without cause. A settled connection stays
    // settled, and the waiting time is not stamped anew, so it still counts from the request's
    // arrival.
    _standing.compare_exchange_strong(running, int(standing::receiving));
}

bool DBConnection::request_resumed() const { return request_running(); }

// Relies on the order of standing: the gave-way values must stay last. If give_way stores
// gave_way_at_cap (4) first, the failed exchange loads 4 into current, 4 < 4 is false, and the
// loop ends with the standing kept.
void DBConnection::turn_over(bool logged_in) const
{
    const standing next = logged_in ? standing::settled : standing::between;
    int current = _standing.load();
    // Having given way is for good.
    while (current < int(standing::gave_way_at_cap) && current != int(next) &&
           !_standing.compare_exchange_weak(current, int(next))) {
    }
}

ref<DBSession> DBConnection::session_ref() const
{
    if (!_session)
        return ref<DBSession>();
    ref<DBSession> r(_session);
    r.set_model(_model.get());
    return r;
}

namespace {

// The classes requests and replies carry besides the messages and the query
// trees: type descriptions, the catalogue's records and values, index
// descriptions, and what failure replies carry.
std::vector<const cls_base*> carried_classes()
{
    std::vector<const cls_base*> classes{
        &type_desc_class::kmv_class,
        &type_desc_class::base_class::kmv_class,
        &type_desc_sequence::kmv_class,
        &type_desc_array::kmv_class,
        &type_desc_map::kmv_class,
        &type_desc_pointer::kmv_class,
        &type_desc_smartref::kmv_class,
        &class_member::kmv_class,
        &ClassDescVersions::kmv_class,
        &DBClient::kmv_class,
        &DBGroup::kmv_class,
        &DBSession::kmv_class,
        &DBUser::kmv_class,
        &Queue::kmv_class,
        &queue_id::kmv_class,
        &object_meta_data::kmv_class,
        &type_index::kmv_class,
        &field_index::kmv_class,
        &index_type::kmv_class,
        &indices::kmv_class,
        &query_options::kmv_class,
        &fetch_options::kmv_class,
        &db_stats::kmv_class,
        &trel_version::kmv_class,
        &db_property::kmv_class,
        &db_property_value<bool>::kmv_class,
        &db_property_key::kmv_class,
        &server_logs::kmv_class,
        &server_logs::category_log_setting::kmv_class,
        &option::kmv_class,
        &option_value::kmv_class,
        &option_key::kmv_class,
        &option_set::kmv_class,
        &option_value_unset::kmv_class,
        &exception_unknown::kmv_class,
    };
    for (const cls_class_base* c : server_exception_classes())
        classes.push_back(c);
    return classes;
}

} // namespace

void DBConnection::static_init()
{
    static std::once_flag once;
    // Callers that come while the first is still at work wait for it to finish. If the body
    // throws, the flag stays unset and the next call runs it again from the top.
    std::call_once(once, [] {
        create_protocol_serializers();
        create_query_serializers();
        srl_bin_reg& reg = srl_bin_reg::instance();
        for (const cls_base* c : carried_classes())
            reg.get_srl(*c);
        // Making a reader files the serializers of the record frame and of
        // serializer trees (which replies and commits carry): here, not in
        // the first connection's thread while others read the registry.
        const srl_bin frame_and_trees;
    });
}

} // namespace trel
