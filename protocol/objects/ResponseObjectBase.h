#pragma once
// The base of the replies behind which stored objects travel: the ids whose
// stored records follow the reply on the stream, back to back in ascending
// id order, with no count, header or separator.
//
// Server: post_send copies the records (the handler of this class). Client:
// the receiving step reconnects the serializers that came with the reply,
// registers the new ones and reads the records into the object model.

#include <functional>
#include <string>
#include <vector>

#include "protocol/ResponseSuccess.h"
#include "protocol/received_serializers.h"
#include "rfx/objects/obj_id.h"

namespace trel {

class srl_bin;
class srl_bin_node_class;

class ResponseObjectBase : public ResponseSuccess {
public:
    static cls<ResponseObjectBase> kmv_class; // "trel::ResponseObjectBase"
    static void kmv_class_init(cls<ResponseObjectBase>& c);

    // Empty lists; owns the serializers the reader puts in.
    ResponseObjectBase();
    // The ids moved in; no serializers.
    ResponseObjectBase(const ref<DBSession>& session, std::vector<obj_id>&& ids);
    // Frees the received serializers no registry took.
    ~ResponseObjectBase() override;

    void post_send(object_model& model, std::ostream& out) const override;
    // The receiving step, reading the records.
    void post_recv(object_model& model, std::istream& in) override;

    // Client: reconnects the serializers and registers those the registry
    // lacks; when read_records is set, raises exception_serializer_reconnect
    // (nothing registered, no record read) after a failed reconnection and
    // otherwise reads one record per id into the model. The records are not
    // read when read_records is false.
    void post_recv_p(object_model& model, std::istream& in, bool read_records);

    // Client: the records are read through this reader (a connection's,
    // kept from reply to reply) when it is bound to the model they are read
    // into; else through a new one. A new reader per reply built its tables
    // anew for every batch of a select. The reader must outlive post_recv.
    void read_through(srl_bin& reader) override { _reader = &reader; }

    const std::vector<obj_id>& ids() const { return _obj_ids; }
    const std::vector<srl_bin_node_class*>& serializers() const { return _serializers; }
    // The report of the last serializer whose reconnection failed or warned.
    std::string reconnect_message() const { return _reconnect_message; }
    // No count or size of what was fetched travels: both 0.
    unsigned long last_get_count() const { return 0; }
    unsigned long last_get_size() const { return 0; }

protected:
    // Calls read(reader) with the reader named by read_through when it reads
    // into model, else with a new one; the reader's unresolved-pointer rule
    // is `throw_on_unresolved` during the call and as it was after.
    void with_reader(object_model& model, bool throw_on_unresolved, const std::function<void(srl_bin&)>& read);

private:
    // Reflected, in the order in which they travel.
    std::vector<obj_id> _obj_ids;
    std::vector<srl_bin_node_class*> _serializers;

    std::string _reconnect_message;
    received_serializers _received;
    srl_bin* _reader = nullptr;
};

} // namespace trel
