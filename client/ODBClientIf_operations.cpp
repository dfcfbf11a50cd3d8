// The operations of the TCP client: per operation the request it sends, what
// it takes from the reply and which figures it sets.

#include <algorithm>

#include "catalogue/db_property.h"
#include "catalogue/fetch_options.h"
#include "client/ClientObjectModel.h"
#include "client/ODBClientIf_exchange.h"
#include "error/server_exceptions.h"
#include "protocol/admin/CmdChangeUserPwd.h"
#include "protocol/admin/CmdCreateDatabase.h"
#include "protocol/indices/CmdCreateFieldIndex.h"
#include "protocol/admin/CmdCreateGroup.h"
#include "protocol/admin/CmdCreateUser.h"
#include "protocol/classes/CmdDefineClass.h"
#include "protocol/indices/CmdDeleteFieldIndex.h"
#include "protocol/objects/CmdDeleteObjects.h"
#include "protocol/admin/CmdDropDatabase.h"
#include "protocol/objects/CmdFetchObjects.h"
#include "protocol/classes/CmdGetClassDesc.h"
#include "protocol/admin/CmdGetDatabaseProperty.h"
#include "protocol/admin/CmdGetServerProperty.h"
#include "protocol/indices/CmdListIndices.h"
#include "protocol/indices/CmdModifyFieldIndex.h"
#include "protocol/objects/CmdObjectNameMapping.h"
#include "protocol/queues/CmdQueueClose.h"
#include "protocol/queues/CmdQueueOpen.h"
#include "protocol/queues/CmdQueuePeekObject.h"
#include "protocol/queues/CmdQueuePopObject.h"
#include "protocol/queues/CmdQueuePushObject.h"
#include "protocol/indices/CmdRebuildAllIndices.h"
#include "protocol/indices/CmdRebuildFieldIndex.h"
#include "protocol/objects/CmdRequestNamedObject.h"
#include "protocol/objects/CmdRequestObject.h"
#include "protocol/queries/CmdSelectObjects.h"
#include "protocol/admin/CmdSetDatabaseProperty.h"
#include "protocol/admin/CmdSetServerProperty.h"
#include "protocol/session/CmdStopServer.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "protocol/admin/CmdUserGroups.h"
#include "protocol/classes/ResponseClassDesc.h"
#include "protocol/queries/ResponseCount.h"
#include "protocol/ResponseFailed.h"
#include "protocol/indices/ResponseIndices.h"
#include "protocol/objects/ResponseObject.h"
#include "protocol/admin/ResponseProperty.h"
#include "protocol/queues/ResponseQueue.h"
#include "protocol/queues/ResponseQueueOpen.h"
#include "protocol/queries/ResponseSelect.h"
#include "protocol/queries/ResponseSelectId.h"
#include "protocol/queries/ResponseSelectMeta.h"
#include "rfx/types/class_desc_versions.h"
#include "rfx/descriptors/cls_array_base.h"
#include "rfx/runtime/internalized_instance.h"
#include "server/types/index_desc.h"
#include "server/types/object_meta_data.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

namespace {

// The form of a selection's batch, by the items of the target container.
ReturnType return_type_for(const obj_ref& target)
{
    // The item type of an array target picks the form. A target without a class, one that is no
    // array and an array without an item type all get Object.
    const cls_base* c = target.cls();
    const auto* array = c && c->is_array() ? dynamic_cast<const cls_array_base*>(c) : nullptr;
    if (!array || !array->get_item_t())
        return ReturnType::Object();
    const cls_id& item = array->get_item_t()->clsid();
    // Compared by class id: an array of obj_id asks for ObjectId, one of object_meta_data for
    // Meta, one of internalized_instance for ExtNode.
    if (item == cls_reg::get_cls_base<obj_id>().clsid())
        return ReturnType::ObjectId();
    if (item == cls_reg::get_cls_base<object_meta_data>().clsid())
        return ReturnType::Meta();
    if (item == cls_reg::get_cls_base<internalized_instance>().clsid())
        return ReturnType::ExtNode();
    // Any other item type is taken as a class of objects. Whether the target can hold them is for
    // check_target() to say before the request goes out.
    return ReturnType::Object();
}

// A batch of objects or instances that holds nothing is answered with a
// plain failure (no exception carried): the selection is empty, or fully
// fetched, and the client delivers nothing. For ids the server answers an
// empty batch with an empty list, so there a failure stays a refusal.
bool nothing_selected(const ResponseSessionBase& reply, const ReturnType& type)
{
    // The class id is that of the reply's run-time class, so a class derived from ResponseFailed
    // would not match as it would with a dynamic_cast. Failures that carry an exception do not get
    // here: get() has raised them already.
    return (type == ReturnType::Object() || type == ReturnType::ExtNode()) &&
           odb_client::class_of(reply) == ResponseFailed::kmv_class.clsid().text();
}

} // namespace

// Objects.

obj_ref ODBClientIf::take_object(ResponseSessionBase& reply, const Cmd& request, bool with_message)
{
    // Raises on a refusal or on a reply of another class, so the figures below come from a
    // ResponseObject or stay as they were. The reference points into the reply, which the caller
    // keeps until this returns.
    const auto& object = expect<ResponseObject>(reply, request);
    _last_get_count = object.last_get_count();
    _last_get_size = object.last_get_size();
    // The request for a range passes false and leaves _last_message as it was.
    if (with_message)
        _last_message = object.reconnect_message();
    return object.object(_model);
}

// The figures are reset before the exchange and set again by take_object() once the reply has
// passed its check, so a request that throws in between sets none.
obj_ref ODBClientIf::request(const obj_id& id)
{
    reset_transfer_figures();
    const CmdRequestObject request(_session, id, fetch_options());
    const auto reply = exchange(request);
    return take_object(*reply, request, true);
}

obj_ref ODBClientIf::request(const object_name& name)
{
    reset_transfer_figures();
    const CmdRequestNamedObject request(_session, name);
    const auto reply = exchange(request);
    return take_object(*reply, request, true);
}

obj_ref ODBClientIf::request(const_obj_info_iterator first, const_obj_info_iterator last)
{
    reset_transfer_figures();
    const CmdRequestObject request(_session, first, last);
    const auto reply = exchange(request);
    // Called for its checks alone: a refused or unexpected reply raises here, before
    // update_lists() runs. take_object() repeats the check on the same reply, which changes
    // nothing.
    expect<ResponseObject>(*reply, request);
    update_lists();
    return take_object(*reply, request, false);
}

// Sends one commit and waits for its answer; all forms of commit() end here. The steps depend on
// their order: classes first, then the request with its records, then the reply, and the
// serializers are noted last, once the server has accepted.
void ODBClientIf::send_commit(const CmdUpdateObjects& request)
{
    // Runs before put(), so that when it throws, nothing of the commit has gone out.
    define_classes_of(request);
    put(request);
    // Set once the request is out and before the reply is read: a commit the server refuses still
    // shows the count and size that were sent.
    _last_commit_count = std::uint64_t(request.object_count());
    _last_commit_size = std::uint64_t(request.total_size());
    bool success = false;
    // For a bare success get() sets the flag and returns a null pointer, so the reply may be
    // dereferenced only while the flag is false.
    const std::unique_ptr<ResponseSessionBase> reply = get_after_trailing_data(&success);
    if (!success)
        check_refused(*reply, request);
    server_took_serializers(request);
}

// Reads the reply to a request that was followed by records. With trailing set, get() also reads
// what follows a successful reply.
std::unique_ptr<ResponseSessionBase> ODBClientIf::get_after_trailing_data(bool* bare_success)
{
    try {
        return get(true, false, bare_success);
    } catch (const exception_access_refused&) {
        // The server may refuse before it has read the records sent behind the request, so the
        // connection is out of step and cannot carry another exchange. get() keeps the connection
        // when it raises what a failure reply carries, hence the drop here. The session is not
        // forgotten: the next put() opens a connection and logs in again.
        drop_connection();
        throw;
    } catch (const exception_database_dropped&) {
        drop_connection();
        throw;
    }
}

// Enters the ids of the serializers a request used into _server_details, which is handed to each
// later commit and push as it is built. Both callers come here after the refusal check, so a
// refused request adds nothing.
void ODBClientIf::server_took_serializers(const CmdUpdateObjects& request)
{
    for (const srl_bin_node_class* s : request.serializers())
        _server_details.insert(s->id());
}

// The commit forms differ only in how the request is built.

void ODBClientIf::commit(const obj_info* info)
{
    reset_transfer_figures();
    // The request is a temporary that lives until send_commit() has returned, so it outlasts both
    // the sending of its records and the wait for the reply.
    send_commit(CmdUpdateObjects(_model, _server_details, _session, info));
}

void ODBClientIf::commit(obj_info_iterator first, obj_info_iterator last)
{
    reset_transfer_figures();
    send_commit(CmdUpdateObjects(_model, _server_details, _session, first, last));
}

void ODBClientIf::commit(const std::vector<const obj_info*>& infos)
{
    reset_transfer_figures();
    send_commit(CmdUpdateObjects(_model, _server_details, _session, infos));
}

void ODBClientIf::commit(const std::vector<internalized_instance>& instances)
{
    reset_transfer_figures();
    send_commit(CmdUpdateObjects(_model, _server_details, _session, instances));
}

// Queries.

std::uint64_t ODBClientIf::take_count(const Cmd& request)
{
    // The two halves of exchange() are called apart to read the reply quietly: a failure in get()
    // is raised without being logged, while put() still logs its own.
    put(request);
    const auto reply = get(false, true);
    const auto& count = expect<ResponseCount>(*reply, request);
    // Set after expect() has passed, so a refusal or a reply of another class leaves the figure as
    // reset_figures() left it.
    _last_query_size = count.count();
    return count.count();
}

std::uint64_t ODBClientIf::execute(ValueExpression* expression)
{
    reset_figures();
    // A count takes the place of the session's selection on the server.
    _selection_open = false;
    const CmdSelectObjects request(_session, expression);
    return take_count(request);
}

std::uint64_t ODBClientIf::erase(SetExpression* expression)
{
    reset_figures();
    // Cleared before the request goes out, so it stays cleared when the request fails. A later
    // fetch() then skips the test of the connection in check_selection_kept().
    _selection_open = false;
    const CmdDeleteObjects request(_session, expression);
    return take_count(request);
}

// Moves one batch from the connection into the target and returns its size. select() and fetch()
// call get() without trailing data, because the reply must be told its target before the records
// behind it are read. Those records are still on the stream here and must be read to the end, or
// the connection dropped, before the next exchange.
std::uint64_t ODBClientIf::take_batch(ResponseSessionBase& reply, const Cmd& request, const obj_ref& target)
{
    check_refused(reply, request);
    std::istream& in = *_connection.in();
    if (auto* objects = dynamic_cast<ResponseSelect*>(&reply)) {
        // The reply itself lists the ids, so the number of records to come is known before the
        // first is read.
        _model.expect_records(objects->ids().size());
        objects->read_through(_srl);
        // Named so that it lives to the end of this branch and covers the whole read; an unnamed
        // result would be gone before read_trailing() starts.
        const auto hold = _model.hold_objects();
        // Setting the target is part of the guarded read: should it throw, the records are still
        // unread, and read_trailing() drops the connection as it does for a failed read.
        read_trailing(
            [&] {
                objects->result_sequence(target);
                objects->post_recv(_model, in);
            },
            true);
        // Taken after the read, so a batch that broke off does not set them.
        _last_query_size = objects->last_query_size();
        _last_query_unfetched = objects->last_query_unfetched();
        _last_get_count = objects->last_get_count();
        _last_get_size = objects->last_get_size();
        return objects->size();
    }
    // Ids come without objects: this branch and the next need no hold on the model and do not set
    // _last_get_count or _last_get_size.
    if (auto* ids = dynamic_cast<ResponseSelectId*>(&reply)) {
        // Counted first: the batch moves into the target.
        const std::uint64_t size = ids->size();
        read_trailing(
            [&] {
                ids->result_sequence(target);
                ids->post_recv(_model, in);
            },
            true);
        _last_query_size = ids->last_query_size();
        _last_query_unfetched = ids->last_query_unfetched();
        return size;
    }
    if (auto* metas = dynamic_cast<ResponseSelectMeta*>(&reply)) {
        // Counted first: the batch moves into the target.
        const std::uint64_t size = metas->size();
        read_trailing(
            [&] {
                metas->result_sequence(target);
                metas->post_recv(_model, in);
            },
            true);
        _last_query_size = metas->last_query_size();
        _last_query_unfetched = metas->last_query_unfetched();
        return size;
    }
    // A ResponseSelect was handled above, so the cast inside expect() fails too and this line ends
    // in exception_unexpected_reply, with the connection dropped first if the reply is an object
    // reply.
    return expect<ResponseSelect>(reply, request).size();
}

namespace {

// The reply class the return type asks for; a batch of another class is not
// taken.
bool fits(const ResponseSessionBase& reply, ReturnType type)
{
    if (type == ReturnType::ObjectId())
        return dynamic_cast<const ResponseSelectId*>(&reply);
    if (type == ReturnType::Meta())
        return dynamic_cast<const ResponseSelectMeta*>(&reply);
    // Object and ExtNode are both answered with a ResponseSelect.
    return dynamic_cast<const ResponseSelect*>(&reply);
}

// Checked before the request goes out: records the target cannot take
// would be left unread on the connection.
void check_target(const obj_ref& target, ReturnType type)
{
    // ObjectId and Meta need no test: return_type_for() gives them only for an array whose items
    // are of that very class.
    if ((type == ReturnType::Object() || type == ReturnType::ExtNode()) && !ResponseSelect::accepts(target))
        throw exception_object_not_acceptable_sequence();
}

} // namespace

// Derives the figures of erased objects and the state of the selection from a batch just taken;
// before is the number of results not yet fetched ahead of it. With before 100, 60 left and a
// batch of 38, 40 ids were taken and 2 of them were erased.
void ODBClientIf::note_selection(std::uint64_t before, std::uint64_t size)
{
    // The ids the batch took off the selection beyond the results it holds
    // were of objects erased since.
    const std::uint64_t taken = before > _last_query_unfetched ? before - _last_query_unfetched : 0;
    // Both differences are guarded, as the numbers are unsigned and would wrap to a huge count
    // instead of going below zero.
    _last_query_erased = taken > size ? taken - size : 0;
    _selection_open = _last_query_unfetched != 0;
    // Remembers which socket the selection belongs to: check_selection_kept() compares this count
    // before the next fetch.
    _selection_socket = _connection.sockets_made();
}

void ODBClientIf::check_selection_kept(std::uint64_t unfetched)
{
    // With no selection noted as open there is nothing to lose, and the fetch goes to the server,
    // which gives the answer.
    if (!_selection_open)
        return;
    // Cleared ahead of the tests, so a lost selection is reported once. If it was kept,
    // note_selection() sets the flag again after the batch.
    _selection_open = false;
    // The server lets a selection's results go when the connection that
    // fetched them ends: a fetch on another connection would find none and
    // answer that nothing is left.
    if (_connection.sockets_made() != _selection_socket)
        throw exception_selection_ended(_host, _port,
                                        "a new connection was opened since: a reopen, a reconnect or a lost connection",
                                        unfetched);
    // Without this test put() would find the connection unusable, reopen it and send the fetch on
    // a new one, where the selection's results are gone.
    if (const std::string why = _connection.unusable(); !why.empty())
        throw exception_selection_ended(_host, _port, "the connection was " + why, unfetched);
}

std::uint64_t ODBClientIf::select(const obj_ref& target, SetExpression* expression, fetch_options options)
{
    reset_figures();
    _selection_open = false;
    const ReturnType type = return_type_for(target);
    // Built first: the request owns the expression, also when it is not sent.
    const CmdSelectObjects request(_session, type, expression, options);
    check_target(target, type);
    put(request);
    // Trailing data is left unread and failures unlogged; take_batch() reads the records once the
    // target is set.
    const auto reply = get(false, true);
    // Returns without note_selection(), so the selection stays closed.
    if (nothing_selected(*reply, type))
        return 0;
    // A failed reply is left to take_batch(), which raises the refusal. A batch of the wrong class
    // is refused here, before any of it reaches the target; the records behind an object reply
    // would be taken for the next reply, so the connection goes.
    if (!reply->failed() && !fits(*reply, type)) {
        if (dynamic_cast<const ResponseObjectBase*>(reply.get()))
            drop_connection();
        throw exception_unexpected_reply(odb_client::class_of(*reply), odb_client::class_of(request));
    }
    const std::uint64_t size = take_batch(*reply, request, target);
    // For the first batch, before is the size of the whole selection, which take_batch() has just
    // set. With 250 found, 150 left and a batch of 100, none counts as erased.
    note_selection(_last_query_size, size);
    return size;
}

std::uint64_t ODBClientIf::fetch(const obj_ref& target, fetch_options options)
{
    // Saved first: take_batch() overwrites this figure, and both the message of a lost selection
    // and note_selection() need the earlier value.
    const std::uint64_t unfetched = _last_query_unfetched;
    reset_figures();
    // Must come before put(), which may replace the connection without telling.
    check_selection_kept(unfetched);
    const ReturnType type = return_type_for(target);
    const CmdFetchObjects request(_session, type, options);
    check_target(target, type);
    put(request);
    const auto reply = get(false, true);
    if (nothing_selected(*reply, type))
        return 0;
    if (!reply->failed() && !fits(*reply, type)) {
        if (dynamic_cast<const ResponseObjectBase*>(reply.get()))
            drop_connection();
        throw exception_unexpected_reply(odb_client::class_of(*reply), odb_client::class_of(request));
    }
    const std::uint64_t size = take_batch(*reply, request, target);
    // Here before is what the previous batch left: 150 unfetched then, 50 now and a batch of 97
    // make 3 erased.
    note_selection(unfetched, size);
    return size;
}

// Names, classes and indices: the reply says only whether it worked.

void ODBClientIf::name_map(const object_name& name, const obj_id& id)
{
    const CmdObjectNameMapping request(_session, name, id);
    // The reply lives until the end of this statement, long enough for the check. An exception the
    // server sent is raised inside exchange(); a plain failure is raised by check_refused().
    check_refused(*exchange(request), request);
}

void ODBClientIf::create_index(const cls_id& cls, const field_name& field, const index_type& type,
                               const option_set& options)
{
    const CmdCreateFieldIndex request(_session, cls, field, type, options);
    check_refused(*exchange(request), request);
}

void ODBClientIf::delete_index(const cls_id& cls, const field_name& field)
{
    const CmdDeleteFieldIndex request(_session, cls, field);
    check_refused(*exchange(request), request);
}

void ODBClientIf::delete_index(const std::string& pattern)
{
    const CmdDeleteFieldIndex request(_session, pattern);
    check_refused(*exchange(request), request);
}

void ODBClientIf::rebuild_index(const cls_id& cls, const field_name& field)
{
    const CmdRebuildFieldIndex request(_session, cls, field);
    check_refused(*exchange(request), request);
}

void ODBClientIf::rebuild_index(const std::string& pattern)
{
    const CmdRebuildFieldIndex request(_session, pattern);
    check_refused(*exchange(request), request);
}

void ODBClientIf::modify_index(const cls_id& cls, const field_name& field, const option_set& options)
{
    const CmdModifyFieldIndex request(_session, cls, field, options);
    check_refused(*exchange(request), request);
}

void ODBClientIf::modify_index(const std::string& pattern, const option_set& options)
{
    const CmdModifyFieldIndex request(_session, pattern, options);
    check_refused(*exchange(request), request);
}

void ODBClientIf::rebuild_all_indices()
{
    const CmdRebuildAllIndices request(_session);
    check_refused(*exchange(request), request);
}

trel::indices* ODBClientIf::indices(const std::string& filter)
{
    const CmdListIndices request(_session, filter);
    const auto reply = exchange(request);
    return expect<ResponseIndices>(*reply, request).get_indices();
}

void ODBClientIf::get_desc(std::vector<ClassDescVersions>& out)
{
    const CmdGetClassDesc request(_session);
    const auto reply = exchange(request);
    // Assigned after the check, so the caller's vector keeps its content when the request fails.
    out = expect<ResponseClassDesc>(*reply, request).class_descriptions();
}

// Administration.

void ODBClientIf::change_user_pwd(const password& current, const password& next)
{
    const CmdChangeUserPwd request(_session, SessionPwd(_session, current), next);
    // Raises on a refusal before _password is touched, so log_in_again() goes on with the old
    // password. The lock below is taken after the exchange and is not held while waiting for the
    // server.
    check_refused(*exchange(request), request);
    // From now on the server takes only the new password: the logins of a
    // reopened connection and of an interrupt prove it.
    const std::lock_guard lock(_password_mutex);
    _password = next;
}

void ODBClientIf::create_database(const database_name& name, const std::vector<group_id>& groups,
                                  const std::string& description, const std::string& file_path)
{
    const CmdCreateDatabase request(_session, name, groups, description, file_path);
    check_refused(*exchange(request), request);
}

void ODBClientIf::drop_database(const database_name& name)
{
    const CmdDropDatabase request(_session, name);
    check_refused(*exchange(request), request);
}

void ODBClientIf::user_groups(const user_id& user, const std::vector<group_id>& add,
                              const std::vector<group_id>& remove)
{
    const CmdUserGroups request(_session, user, add, remove);
    check_refused(*exchange(request), request);
}

void ODBClientIf::create_user(const user_id& user, const password& pwd, const std::vector<group_id>& groups,
                              const std::string& description)
{
    const CmdCreateUser request(_session, user, pwd, groups, description);
    check_refused(*exchange(request), request);
}

void ODBClientIf::create_group(const group_id& group, const std::string& description)
{
    const CmdCreateGroup request(_session, group, description);
    check_refused(*exchange(request), request);
}

void ODBClientIf::stop_server()
{
    const CmdStopServer request(_session);
    // A reply is awaited as for any other request: if the server closes the connection before it
    // has answered, this throws.
    check_refused(*exchange(request), request);
}

// Properties.

void ODBClientIf::set_db_property(db_property_key key, std::unique_ptr<db_property> value)
{
    // The value moves into the request and is gone with it, also when the server refuses.
    const CmdSetDatabaseProperty request(_session, key, std::move(value));
    check_refused(*exchange(request), request);
}

void ODBClientIf::set_server_property(db_property_key key, std::unique_ptr<db_property> value)
{
    const CmdSetServerProperty request(_session, key, std::move(value));
    check_refused(*exchange(request), request);
}

std::unique_ptr<db_property> ODBClientIf::get_db_property(db_property_key key)
{
    const CmdGetDatabaseProperty request(_session, key);
    const auto reply = exchange(request);
    // The caller owns the returned property; a reply of another class raises instead of giving an
    // empty pointer.
    return expect<ResponseProperty>(*reply, request).value();
}

std::unique_ptr<db_property> ODBClientIf::get_server_property(db_property_key key)
{
    const CmdGetServerProperty request(_session, key);
    const auto reply = exchange(request);
    return expect<ResponseProperty>(*reply, request).value();
}

// Queues. A queue that is closed or failed answers with its status; only a
// refusal or an exception raises.

namespace {

// The status of a queue reply; any other reply is a failure.
Queue::QueueStatus queue_status(const ResponseSessionBase& reply)
{
    // The callers have run check_refused() first, so a failed reply does not get here. A reply of
    // another class yields status_failed, where expect() would raise.
    if (const auto* status = dynamic_cast<const ResponseQueue*>(&reply))
        return status->status();
    return Queue::QueueStatus::status_failed;
}

} // namespace

Queue::QueueStatus ODBClientIf::queue_open(ref<Queue>& queue, const queue_id& id)
{
    const CmdQueueOpen request(_session, id);
    const auto reply = exchange(request);
    check_refused(*reply, request);
    // The caller's queue is set by this reply class alone, whatever status it carries; after any
    // other reply it keeps its old value.
    if (const auto* opened = dynamic_cast<const ResponseQueueOpen*>(reply.get())) {
        queue = opened->queue();
        return opened->status();
    }
    return Queue::QueueStatus::status_failed;
}

Queue::QueueStatus ODBClientIf::queue_close(const ref<Queue>& queue)
{
    const CmdQueueClose request(_session, queue);
    const auto reply = exchange(request);
    check_refused(*reply, request);
    return queue_status(*reply);
}

Queue::QueueStatus ODBClientIf::queue_pop(obj_ref& object, const ref<Queue>& queue)
{
    reset_transfer_figures();
    const CmdQueuePopObject request(_session, queue);
    const auto reply = exchange(request);
    check_refused(*reply, request);
    // Tested before take_object(), whose expect() would raise on the status reply of a queue that
    // has no object to give. In that case the caller's object is left as it was.
    if (dynamic_cast<const ResponseObject*>(reply.get())) {
        object = take_object(*reply, request, true);
        return Queue::QueueStatus::status_good;
    }
    return queue_status(*reply);
}

Queue::QueueStatus ODBClientIf::queue_peek(obj_ref& object, const ref<Queue>& queue)
{
    reset_transfer_figures();
    const CmdQueuePeekObject request(_session, queue);
    const auto reply = exchange(request);
    check_refused(*reply, request);
    // Told apart as in queue_pop(): an object reply means status_good, anything else is read as a
    // status.
    if (dynamic_cast<const ResponseObject*>(reply.get())) {
        object = take_object(*reply, request, true);
        return Queue::QueueStatus::status_good;
    }
    return queue_status(*reply);
}

// Commits one range of objects and queues another in a single request. The queued range goes in as
// ids only; objects that must also be written have to be in the commit range.
Queue::QueueStatus ODBClientIf::queue_push(const ref<Queue>& queue, obj_info_iterator queued_first,
                                           obj_info_iterator queued_last, obj_info_iterator commit_first,
                                           obj_info_iterator commit_last)
{
    reset_transfer_figures();
    // The commit part as a commit's range: ascending ids, each object once.
    std::vector<const obj_info*> committed(commit_first, commit_last);
    // Sorting brings repeated entries together, which std::unique needs, as it drops only
    // neighbours that are equal: objects with ids 7, 3, 7 become 3, 7, 7 and then 3, 7. The
    // pointers are compared, not the ids.
    std::sort(committed.begin(), committed.end(), CmdUpdateObjects::sortbyid());
    committed.erase(std::unique(committed.begin(), committed.end()), committed.end());
    // Unlike the commit part, the queued ids keep the caller's order and any repeats.
    std::vector<obj_id> queued;
    for (auto it = queued_first; it != queued_last; ++it)
        queued.push_back((*it)->id);
    const CmdQueuePushObject request(_session, _model, _server_details, committed, queue, queued);
    // From here on the steps are those of send_commit(), in the same order and for the same
    // reasons.
    define_classes_of(request);
    put(request);
    _last_commit_count = std::uint64_t(request.object_count());
    _last_commit_size = std::uint64_t(request.total_size());
    // Called without a success flag, since the status of the queue has to be read from the reply
    // itself.
    const auto reply = get_after_trailing_data();
    check_refused(*reply, request);
    // Noted even if the queue then reports a status other than good: the reply was no refusal.
    server_took_serializers(request);
    return queue_status(*reply);
}

} // namespace trel
