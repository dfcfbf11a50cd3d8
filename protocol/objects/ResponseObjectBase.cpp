/*
 * Receives a reply that lists object ids and serializers and is followed by the objects' records.
 * post_recv_p first reconnects the serializers to the process-wide registry, then registers them,
 * and only then reads the records, which depend on them. with_reader supplies the binary reader,
 * reusing the reply's own one where it fits the model. The destructor passes the serializer list
 * to _received, which tracks whether they still have to be freed.
 */
#include "protocol/objects/ResponseObjectBase.h"

#include <utility>

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "error/client_exceptions.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

cls<ResponseObjectBase> ResponseObjectBase::kmv_class{"trel::ResponseObjectBase"};

void ResponseObjectBase::kmv_class_init(cls<ResponseObjectBase>& c)
{
    c.base<ResponseSuccess>();
    c.member(&ResponseObjectBase::_obj_ids, "_obj_ids");
    c.member(&ResponseObjectBase::_serializers, "_serializers");
}

ResponseObjectBase::ResponseObjectBase() = default;

// Takes the id list over by move, so the caller's vector should not be relied on afterwards.
ResponseObjectBase::ResponseObjectBase(const ref<DBSession>& session, std::vector<obj_id>&& ids)
    : ResponseSuccess(session), _obj_ids(std::move(ids)), _received(false)
{
}

ResponseObjectBase::~ResponseObjectBase() { _received.free(_serializers); }

void ResponseObjectBase::post_send(object_model& model, std::ostream& out) const
{
    post_send_with(kmv_class, model, out);
}

void ResponseObjectBase::post_recv(object_model& model, std::istream& in) { post_recv_p(model, in, true); }

namespace {

// Puts each id on its own line, with a newline after the last as well; an empty list gives an
// empty text.
std::string id_lines(const std::vector<obj_id>& ids)
{
    std::string text;
    for (const obj_id& id : ids)
        (text += static_cast<std::string>(id)) += '\n';
    return text;
}

} // namespace

// With read_records false the work ends after registration and the stream is left unread, so the
// records are still there for the caller.
void ResponseObjectBase::post_recv_p(object_model& model, std::istream& in, bool read_records)
{
    if (Log::trace.active()) {
        Log::trace(LogEntrySession(typeid(ResponseObjectBase), session(), "post_recv() received objects: "));
        Log::trace(LogEntrySession(typeid(ResponseObjectBase), session(), id_lines(_obj_ids)));
    }
    srl_bin_reg& reg = srl_bin_reg::instance();
    const bool failed = reconnect_serializers(_serializers, reg, false, _reconnect_message);
    // Thrown before registration and before any record is read. Without read_records a failure
    // does not throw; its text stays in _reconnect_message.
    if (read_records && failed)
        throw exception_serializer_reconnect(_reconnect_message);
    register_serializers(_serializers, reg, _received);
    if (!read_records)
        return;
    if (Log::trace.active()) {
        Log::trace(LogEntrySession(typeid(ResponseObjectBase), session(),
                                   "Received " + std::to_string(_serializers.size()) + " serializers:"));
        std::string text;
        for (const srl_bin_node_class* s : _serializers)
            if (s)
                text += s->class_id().text() + " " + static_cast<std::string>(s->id()) + "\n";
        Log::trace(LogEntrySession(typeid(ResponseObjectBase), session(), text));
    }
    // The id list tells the reader which objects to expect, and unresolved references do not throw
    // here.
    with_reader(model, false,
                [&](srl_bin& reader) { reader.internalize_objects(in, _obj_ids.cbegin(), _obj_ids.cend()); });
}

void ResponseObjectBase::with_reader(object_model& model, bool throw_on_unresolved,
                                     const std::function<void(srl_bin&)>& read)
{
    // A missing reader, or one bound to another model, is replaced by a temporary one; its setting
    // dies with it and needs no restoring.
    if (!_reader || &_reader->model() != &model) {
        srl_bin reader(model);
        reader.throw_on_unresolved(throw_on_unresolved);
        read(reader);
        return;
    }
    srl_bin& reader = *_reader;
    // The kept reader outlives this call, so its setting is put back both on return and when read
    // throws; otherwise the next user would inherit this call's choice.
    const bool was = reader.throw_on_unresolved();
    reader.throw_on_unresolved(throw_on_unresolved);
    try {
        read(reader);
    } catch (...) {
        reader.throw_on_unresolved(was);
        throw;
    }
    reader.throw_on_unresolved(was);
}

} // namespace trel
