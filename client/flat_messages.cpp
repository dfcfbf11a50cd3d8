#include "client/flat_messages.h"

#include <vector>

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
    const srl_bin_node_class* s = reg.get_srl(cls);
    return s ? s->id() : srl_id();
}

bool is(const cls_base& type, const cls_base& cls) { return &type == &cls; }

} // namespace

const flat_messages::ids& flat_messages::serializer_ids()
{
    if (!_ids) {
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
        const auto& commit = static_cast<const CmdUpdateObjects&>(request);
        // Serializers travel as records of their own: a graph.
        if (!commit.serializers().empty())
            return false;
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

std::unique_ptr<ResponseSessionBase> flat_messages::read(std::istream& in, object_model& model,
                                                         const ref<DBSession>& current)
{
    const std::optional<flat_message::found> message = flat_message::peek(in);
    if (!message)
        return nullptr;
    const ids& known = serializer_ids();
    if (message->srl == srl_id())
        return nullptr;
    flat_message::body_reader body(*message);
    std::uint64_t session = 0;
    if (!body.u64(session))
        return nullptr;
    const bool success = message->srl == known.success;
    std::vector<obj_id> listed;
    std::uint64_t asked = 0;
    if (success) {
        if (!body.at_end())
            return nullptr;
    } else if (message->srl == known.object) {
        std::int64_t serializers = -1;
        // Serializers come as records of their own: never in this shape.
        if (!body.ids(listed) || !body.i64(serializers) || serializers != 0 || !body.u64(asked) || !body.at_end())
            return nullptr;
    } else {
        return nullptr;
    }
    const auto make = [&](const ref<DBSession>& named) -> std::unique_ptr<ResponseSessionBase> {
        if (success)
            return std::make_unique<ResponseSuccess>(named);
        return std::make_unique<ResponseObject>(named, std::move(listed), obj_id(asked));
    };
    // Most replies name the session the client holds: a copy of its
    // reference is listed as the reader lists the one it reads.
    std::unique_ptr<ResponseSessionBase> reply =
        current.object_id() == obj_id(session) ? make(current) : make(ref<DBSession>(obj_id(session)));
    reply->session().set_model(&model);
    flat_message::take(in, *message);
    return reply;
}

} // namespace trel
