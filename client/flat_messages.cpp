/*
 * Writes commit and fetch requests, and reads their replies, field by field in a fixed order
 * instead of through the general serializer. The concrete class of a request, or the serializer id
 * of a reply, decides whether a flat form applies; otherwise the methods answer false or null and
 * the caller must go the general way. Reading peeks first, checks every field, and takes the
 * message from the stream last, so a reply that does not fit is still there in full.
 */
#include "client/flat_messages.h"

#include "protocol/ResponseSuccess.h"
#include "protocol/objects/CmdRequestObject.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "protocol/objects/ResponseObject.h"
#include "srl/bin/flat_message.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

namespace {

srl_id serializer_id(srl_bin_reg& reg, const cls_base& cls)
{
    // A class without a serializer yields an empty id, which fields_of never accepts as a match.
    const srl_bin_node_class* s = reg.get_srl(cls);
    return s ? s->id() : srl_id();
}

// Compares the descriptions by address, so only the exact class matches, not one derived from it.
bool is(const cls_base& type, const cls_base& cls) { return &type == &cls; }

} // namespace

const flat_messages::ids& flat_messages::serializer_ids()
{
    if (!_ids) {
        // Filled completely before it is stored: if a lookup throws, _ids stays null and the next
        // call starts over.
        auto made = std::make_unique<ids>();
        made->update_objects = serializer_id(_reg, CmdUpdateObjects::kmv_class);
        made->request_object = serializer_id(_reg, CmdRequestObject::kmv_class);
        made->success = serializer_id(_reg, ResponseSuccess::kmv_class);
        made->object = serializer_id(_reg, ResponseObject::kmv_class);
        _ids = std::move(made);
    }
    return *_ids;
}

bool flat_messages::write(const Cmd& request, const cls_base& type, const obj_id& id, std::string& out)
{
    // Fields in the order they travel: the base's first.
    if (is(type, CmdUpdateObjects::kmv_class)) {
        // The cast is unchecked and relies on type being the concrete class of request.
        const auto& commit = static_cast<const CmdUpdateObjects&>(request);
        // Serializers travel as records of their own: a graph.
        if (!commit.serializers().empty())
            return false;
        // The writer is created only after the last reason to refuse, so a false result leaves out
        // untouched.
        flat_message::writer w(out, serializer_ids().update_objects, id);
        w.u64(commit.session().object_id().value());
        w.ids(commit.ids());
        w.i64(0);
        w.finish();
        return true;
    }
    if (is(type, CmdRequestObject::kmv_class)) {
        const auto& fetch = static_cast<const CmdRequestObject&>(request);
        flat_message::writer w(out, serializer_ids().request_object, id);
        w.u64(fetch.session().object_id().value());
        w.u32(fetch.options()._options);
        w.ids(fetch.ids());
        w.finish();
        return true;
    }
    return false;
}

std::optional<flat_messages::reply_fields> flat_messages::fields_of(const flat_message::found& message)
{
    const ids& known = serializer_ids();
    // Without this test, an empty id would equal the entry of a known class that has no
    // serializer, and the message would be read as that class.
    if (message.srl == srl_id())
        return std::nullopt;
    flat_message::body_reader body(message);
    reply_fields f;
    if (!body.u64(f.session))
        return std::nullopt;
    f.success = message.srl == known.success;
    // Bytes left after the session mean another shape, even though the serializer id matches.
    if (f.success) {
        if (!body.at_end())
            return std::nullopt;
    } else if (message.srl == known.object) {
        // Starts at -1 so that only a zero really read from the message passes. The chain below
        // reads the fields in the order they travel and stops at the first that fails.
        std::int64_t serializers = -1;
        // Serializers come as records of their own: never in this shape.
        if (!body.ids(f.listed) || !body.i64(serializers) || serializers != 0 || !body.u64(f.asked) ||
            !body.at_end())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return f;
}

std::unique_ptr<ResponseSessionBase> flat_messages::read(std::istream& in, object_model& model,
                                                         const ref<DBSession>& current)
{
    const std::optional<flat_message::found> message = flat_message::peek(in);
    if (!message)
        return nullptr;
    std::optional<reply_fields> f = fields_of(*message);
    if (!f)
        return nullptr;
    // Moves the listed ids out of f, so it may run only once; the conditional below calls it in
    // just one of its branches.
    const auto make = [&](const ref<DBSession>& named) -> std::unique_ptr<ResponseSessionBase> {
        if (f->success)
            return std::make_unique<ResponseSuccess>(named);
        return std::make_unique<ResponseObject>(named, std::move(f->listed), obj_id(f->asked));
    };
    // Most replies name the session the client holds: a copy of its
    // reference is listed as the reader lists the one it reads.
    std::unique_ptr<ResponseSessionBase> reply =
        current.object_id() == obj_id(f->session) ? make(current) : make(ref<DBSession>(obj_id(f->session)));
    reply->session().set_model(&model);
    // Taken only once the reply is complete, so an exception while building it leaves the message
    // in the stream.
    flat_message::take(in, *message);
    return reply;
}

bool flat_messages::take_success(std::istream& in)
{
    const std::optional<flat_message::found> message = flat_message::peek(in);
    if (!message)
        return false;
    const std::optional<reply_fields> f = fields_of(*message);
    // A reply that is no success stays in the stream, where read or the general reader can still
    // get its contents.
    if (!f || !f->success)
        return false;
    flat_message::take(in, *message);
    return true;
}

} // namespace trel
