#pragma once
// The requests and replies of every commit and fetch, written and read
// without the reflective serializer: a commit without serializers to send
// (CmdUpdateObjects), a fetch by id (CmdRequestObject), and their replies
// (ResponseSuccess, ResponseObject). The bytes are those the serializer
// writes for them; anything else, or a reply of another shape, goes the
// general way.

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rfx/objects/obj_id.h"
#include "rfx/srl_id.h"

namespace trel {

class Cmd;
class DBSession;
class object_model;
template <class T>
class ref;
class ResponseSessionBase;
class cls_base;
class srl_bin_reg;
namespace flat_message {
struct found;
}

class flat_messages {
public:
    // The serializer ids come from reg, asked on first use.
    explicit flat_messages(srl_bin_reg& reg) : _reg(reg) {}

    // Appends the library of request (of concrete class type) under the
    // record id id to out; false, with nothing appended, when the request
    // has no flat form.
    bool write(const Cmd& request, const cls_base& type, const obj_id& id, std::string& out);
    // The next reply on in when it has a flat form and lies whole in the
    // stream's buffer, taken from the stream; else null, with nothing taken.
    // Its session reference is the model's, as the serializer leaves it;
    // when it names session, it is a copy of that one.
    std::unique_ptr<ResponseSessionBase> read(std::istream& in, object_model& model, const ref<DBSession>& session);
    // Takes the next reply from in when it is a success of any session, in
    // its flat form and whole in the buffer: a commit needs no more of it.
    // Else false, with nothing taken.
    bool take_success(std::istream& in);

private:
    struct ids {
        srl_id update_objects;
        srl_id request_object;
        srl_id success;
        srl_id object;
    };
    const ids& serializer_ids();
    // A reply's fields, when it has a flat form.
    struct reply_fields {
        bool success = false;
        std::uint64_t session = 0;
        std::vector<obj_id> listed;
        std::uint64_t asked = 0;
    };
    std::optional<reply_fields> fields_of(const flat_message::found& message);

    srl_bin_reg& _reg;
    std::unique_ptr<ids> _ids;
};

} // namespace trel
