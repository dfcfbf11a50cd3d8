// Replies come from the server: the client reads those of commits and
// fetches without the serializer when they have the one shape it knows.
// Whatever the bytes, the flat reader either takes nothing, or reads what
// the general reader reads from them and takes the same bytes; it never
// takes what the general reader refuses. A commit's taking of a plain
// success takes exactly what the flat reader reads as one.
//
// Input: the bytes of the stream, then, as the last 8 bytes when there are
// at least 8, the session id the client holds (little-endian).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

#include "client/flat_messages.h"
#include "protocol/ResponseSessionBase.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/objects/ResponseObject.h"
#include "protocol/wire_io.h"
#include "rfx/objects/object_model.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"
#include "trel/rfx.h"

namespace flatreplyfuzz {

// Keeps nothing; references read become its own, as the client's model
// makes them.
class model : public trel::object_model {
public:
    void internalize_ref(const trel::ref_base& r, const trel::cls_base&, const trel::obj_id&) override
    {
        r.set_model(this);
    }
    void internalized_ref(const trel::ref_base& r, const trel::cls_base&, const trel::obj_id&) override
    {
        r.set_model(this);
    }
    bool post_intl(void*) override { return true; }
};

[[noreturn]] void differs(const char* what)
{
    std::fprintf(stderr, "flat reply reader: %s\n", what);
    std::abort();
}

std::streamoff taken(std::istream& in) { return in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in); }

} // namespace flatreplyfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace flatreplyfuzz;
    static const bool ready = (trel::init(), true);
    (void)ready;
    std::uint64_t held = 0;
    if (size >= 8) {
        std::memcpy(&held, data + size - 8, 8);
        size -= 8;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    model fast_model;
    const trel::ref<trel::DBSession> session{trel::obj_id(held)};
    trel::flat_messages flat(trel::srl_bin_reg::instance());
    std::istringstream fast_in(bytes);
    std::unique_ptr<trel::ResponseSessionBase> fast;
    try {
        fast = flat.read(fast_in, fast_model, session);
    } catch (const std::exception&) {
        differs("raised");
    }
    std::istringstream success_in(bytes);
    bool took_success = false;
    try {
        took_success = flat.take_success(success_in);
    } catch (const std::exception&) {
        differs("raised taking a success");
    }
    const trel::ResponseSessionBase* read = fast.get();
    if (took_success != (read && typeid(*read) == typeid(trel::ResponseSuccess)))
        differs("a success taken unlike the reply read");
    if (took_success ? taken(success_in) != taken(fast_in) : taken(success_in) != 0)
        differs("a success took other bytes");
    if (!fast) {
        if (taken(fast_in) != 0)
            differs("declined with bytes taken");
        return 0;
    }

    model general_model;
    trel::srl_bin reader(general_model);
    std::istringstream general_in(bytes);
    std::unique_ptr<trel::ResponseSessionBase> general;
    try {
        general = trel::read_reply(reader, general_in);
    } catch (const std::exception&) {
        differs("took a reply the general reader refuses");
    }
    const trel::ResponseSessionBase& f = *fast;
    const trel::ResponseSessionBase& g = *general;
    if (typeid(f) != typeid(g))
        differs("another class");
    if (fast->session().object_id() != general->session().object_id())
        differs("another session");
    if (fast->session().model() != &fast_model)
        differs("a session reference without the model");
    const auto* fo = dynamic_cast<const trel::ResponseObject*>(fast.get());
    const auto* go = dynamic_cast<const trel::ResponseObject*>(general.get());
    if (fo && (fo->ids() != go->ids() || fo->object_id() != go->object_id() ||
               fo->serializers().size() != go->serializers().size()))
        differs("other fields");
    if (taken(fast_in) != taken(general_in))
        differs("other bytes taken");
    return 0;
}
