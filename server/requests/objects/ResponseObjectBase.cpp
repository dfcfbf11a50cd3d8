// Behind every reply of the object family: the stored records of the listed
// objects, copied from the data file as they lie there, in ascending id
// order, at the snapshot the request holds.

#include <memory>
#include <streambuf>
#include <string>

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "protocol/objects/ResponseObjectBase.h"
#include "store/LockFreeIndex.h"
#include "database/ObjectDB.h"
#include "server/requests/objects/object_requests.h"

namespace trel {

namespace {

// Gathers what is written into blocks before handing it on, so that many
// small records reach the socket in a few large writes rather than one
// small segment each.
class block_sink : public std::streambuf {
public:
    static constexpr std::size_t block_size = 1 << 16;

    explicit block_sink(std::ostream& out) : _out(out), _block(new char[block_size])
    {
        setp(_block.get(), _block.get() + block_size);
    }
    // Hands on what was gathered; false once the stream refused.
    bool hand_on()
    {
        if (pptr() > pbase())
            _out.write(pbase(), pptr() - pbase());
        setp(_block.get(), _block.get() + block_size);
        return _out.good();
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!hand_on())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return hand_on() ? 0 : -1; }
    // A run of records as large as a block goes on as it is, behind what
    // was gathered, without a copy into the block.
    std::streamsize xsputn(const char* data, std::streamsize n) override
    {
        if (n < std::streamsize(block_size))
            return std::streambuf::xsputn(data, n);
        if (!hand_on())
            return 0;
        _out.write(data, n);
        return _out.good() ? n : 0;
    }

private:
    std::ostream& _out;
    std::unique_ptr<char[]> _block;
};

class response_object_base_handler : public response_handler {
public:
    void post_send(const Response& response, object_model&, std::ostream& out) override
    {
        const auto& reply = static_cast<const ResponseObjectBase&>(response);
        DBSession& session = session_of(reply);
        if (Log::trace.active()) {
            const ref<DBSession> named = reply.session();
            Log::trace(LogEntrySession(typeid(ResponseObjectBase), named, "post_send() send objects: "));
            std::string list;
            for (const obj_id& id : reply.ids())
                (list += static_cast<std::string>(id)) += '\n';
            Log::trace(LogEntrySession(typeid(ResponseObjectBase), named, list));
        }
        if (reply.ids().size() < 2) {
            database_of(session).cache().send_objects(session, reply.ids(), out);
            return;
        }
        block_sink sink(out);
        std::ostream blocks(&sink);
        database_of(session).cache().send_objects(session, reply.ids(), blocks);
        // A stream that refused shows in `out`, which the loop checks.
        sink.hand_on();
    }
};

} // namespace

const handler_registration<ResponseObjectBase, response_object_base_handler> ResponseObjectBase_handler;

} // namespace trel
