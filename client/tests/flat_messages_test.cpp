// The requests and replies of commits and fetches have a form of their own.
// From a printed seed, messages with random contents are written both ways:
// the bytes must be those of the general graph writer under the same record
// id. Replies written by the general writer, and those bytes changed at
// random, are read both ways: the flat reader either declines, taking
// nothing, or reads what the general reader reads and takes the same bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/fetch_options.h"
#include "client/flat_messages.h"
#include "client/types/PeerDetails.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/objects/CmdRequestObject.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "protocol/objects/ResponseObject.h"
#include "protocol/queries/ResponseCount.h"
#include "protocol/tests/wire_model.h"
#include "protocol/wire_io.h"
#include "rfx/objects/object_model.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"

namespace flattest {

using namespace trel;

// The test protocol model, whose references read become the model's, as
// the client's model makes them.
class plain_model : public prototest::wire_model {
public:
    void internalize_ref(const ref_base& r, const cls_base&, const obj_id&) override { r.set_model(this); }
    void internalized_ref(const ref_base& r, const cls_base&, const obj_id&) override { r.set_model(this); }
};

std::uint64_t seed()
{
    const char* s = std::getenv("TREL_FLAT_SEED");
    const std::uint64_t v = s && *s ? std::strtoull(s, nullptr, 10) : 20261218;
    std::printf("flat messages seed %llu (TREL_FLAT_SEED)\n", static_cast<unsigned long long>(v));
    return v;
}

// Ids from every range: null, small, the top bit set, all ones.
obj_id any_id(std::mt19937_64& rng)
{
    switch (rng() % 4) {
    case 0:
        return obj_id(rng() % 3);
    case 1:
        return obj_id(rng() % 1000);
    case 2:
        return obj_id(~std::uint64_t(0) - rng() % 3);
    default:
        return obj_id(rng());
    }
}

std::vector<obj_id> any_ids(std::mt19937_64& rng)
{
    std::vector<obj_id> ids(rng() % 4 == 0 ? 0 : rng() % 40);
    for (obj_id& id : ids)
        id = any_id(rng);
    return ids;
}

// A message as the general writer writes it, under the record id record.
template <class Message>
std::string general_bytes(const Message& message, const cls_base& type, const obj_id& record)
{
    plain_model model;
    srl_bin writer(model);
    std::ostringstream out;
    EXPECT_TRUE(writer.externalize_alone(out, type, &message, record));
    return out.str();
}

// What a reply says, as text: its class and every field.
std::string fields(const ResponseSessionBase& reply)
{
    std::ostringstream s;
    s << cls_reg::get_cls(typeid(reply)).clsid().text() << " session " << reply.session().object_id().value();
    if (const auto* o = dynamic_cast<const ResponseObject*>(&reply)) {
        s << " ids";
        for (const obj_id& id : o->ids())
            s << ' ' << id.value();
        s << " serializers " << o->serializers().size() << " asked " << o->object_id().value();
    }
    return s.str();
}

TEST(FlatMessages, RequestsAreTheGeneralWritersBytes)
{
    std::mt19937_64 rng(seed());
    flat_messages flat(srl_bin_reg::instance());
    PeerDetails knowing;
    knowing.insert(srl_bin_reg::instance().get_srl(fetch_options::kmv_class)->id());
    const PeerDetails lacking;
    plain_model model;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const ref<DBSession> session(any_id(rng));
        const obj_id record = any_id(rng);

        // A commit of objects whose class the server holds, and of none.
        std::vector<fetch_options> objects(rng() % 4 == 0 ? 0 : 1 + rng() % 30);
        std::vector<obj_info> infos(objects.size());
        std::vector<const obj_info*> listed;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            objects[i]._options = std::uint32_t(rng());
            infos[i].id = any_id(rng);
            infos[i].object = obj_ref(&fetch_options::kmv_class, &objects[i]);
            listed.push_back(&infos[i]);
        }
        const CmdUpdateObjects commit(model, knowing, session, listed);
        ASSERT_TRUE(commit.serializers().empty());
        std::string bytes = "kept";
        ASSERT_TRUE(flat.write(commit, CmdUpdateObjects::kmv_class, record, bytes));
        EXPECT_EQ(bytes, "kept" + general_bytes(commit, CmdUpdateObjects::kmv_class, record));

        // Serializers to send make a graph: no flat form, nothing written.
        if (!objects.empty()) {
            const CmdUpdateObjects teaching(model, lacking, session, listed);
            ASSERT_FALSE(teaching.serializers().empty());
            std::string none;
            EXPECT_FALSE(flat.write(teaching, CmdUpdateObjects::kmv_class, record, none));
            EXPECT_TRUE(none.empty());
        }

        // A fetch with any options and any list of ids.
        CmdRequestObject fetch(session, any_id(rng), fetch_options(std::uint32_t(rng())));
        if (rng() % 2)
            fetch.ids() = any_ids(rng);
        bytes.clear();
        ASSERT_TRUE(flat.write(fetch, CmdRequestObject::kmv_class, record, bytes));
        EXPECT_EQ(bytes, general_bytes(fetch, CmdRequestObject::kmv_class, record));
        model.reset();
    }
}

TEST(FlatMessages, OtherRequestsHaveNoFlatForm)
{
    flat_messages flat(srl_bin_reg::instance());
    const ref<DBSession> session(obj_id(7));
    const CmdRequestObjectBase base(session, fetch_options(3));
    std::string bytes;
    EXPECT_FALSE(flat.write(base, CmdRequestObjectBase::kmv_class, obj_id(1), bytes));
    EXPECT_TRUE(bytes.empty());
}

// A reply of a random class and contents, as the server writes it.
std::string any_reply(std::mt19937_64& rng)
{
    const ref<DBSession> session(any_id(rng));
    const obj_id record = any_id(rng);
    switch (rng() % 4) {
    case 0:
        return general_bytes(ResponseSuccess(session), ResponseSuccess::kmv_class, record);
    case 1:
        return general_bytes(ResponseFailed(session), ResponseFailed::kmv_class, record);
    case 2:
        return general_bytes(ResponseCount(session, rng()), ResponseCount::kmv_class, record);
    default:
        return general_bytes(ResponseObject(session, any_ids(rng), any_id(rng)), ResponseObject::kmv_class, record);
    }
}

// Bytes changed as a faulty or hostile peer might: one byte, a run of
// bytes, cut short, or more behind.
std::string changed(std::string bytes, std::mt19937_64& rng)
{
    switch (rng() % 5) {
    case 0:
        return bytes;
    case 1:
        bytes[rng() % bytes.size()] = char(rng());
        return bytes;
    case 2: {
        // A size or count field: one of the 8-byte numbers of the headers.
        const std::size_t at = rng() % (bytes.size() / 8) * 8 + (rng() % 2 ? 4 : 0);
        for (std::size_t i = at; i < std::min(bytes.size(), at + 8); ++i)
            bytes[i] = char(rng() % 4 == 0 ? rng() : 0);
        if (at < bytes.size())
            bytes[at] = char(rng() % 256);
        return bytes;
    }
    case 3:
        return bytes.substr(0, rng() % bytes.size());
    default:
        return bytes + std::string(rng() % 20, char(rng()));
    }
}

// How far a stream's buffer has been read, whatever the stream's state.
std::streamoff taken_from(std::istream& in) { return in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in); }

TEST(FlatMessages, RepliesAreReadAsTheGeneralReaderReadsThem)
{
    std::mt19937_64 rng(seed());
    flat_messages flat(srl_bin_reg::instance());
    int taken = 0;
    int declined = 0;
    int successes_taken = 0;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string bytes = changed(any_reply(rng), rng);

        std::istringstream fast_in(bytes);
        plain_model fast_model;
        // The session the client holds, which most replies name.
        const ref<DBSession> held(rng() % 2 ? obj_id(rng() % 3) : any_id(rng));
        const std::unique_ptr<ResponseSessionBase> fast = flat.read(fast_in, fast_model, held);
        const std::streamoff fast_at = taken_from(fast_in);
        // What a commit takes: a plain success, nothing made of it.
        std::istringstream success_in(bytes);
        const bool took_success = flat.take_success(success_in);
        const std::streamoff success_at = taken_from(success_in);

        plain_model model;
        srl_bin reader(model);
        std::istringstream general_in(bytes);
        std::unique_ptr<ResponseSessionBase> general;
        try {
            general = read_reply(reader, general_in);
        } catch (const std::exception& e) {
            // What the general reader refuses, the flat one must not take.
            EXPECT_EQ(fast, nullptr) << e.what();
            EXPECT_FALSE(took_success) << e.what();
        }
        if (took_success) {
            ++successes_taken;
            ASSERT_NE(general, nullptr);
            const ResponseSessionBase& read = *general;
            EXPECT_TRUE(typeid(read) == typeid(ResponseSuccess)) << fields(read);
            EXPECT_EQ(success_at, taken_from(general_in));
        } else {
            EXPECT_EQ(success_at, 0) << "a declined success left bytes taken";
        }
        // The reader of whole replies takes a plain success too.
        const ResponseSessionBase* read = fast.get();
        EXPECT_EQ(took_success, read && typeid(*read) == typeid(ResponseSuccess));
        if (!fast) {
            EXPECT_EQ(fast_at, 0) << "a declined reply left bytes taken";
            ++declined;
            continue;
        }
        ++taken;
        ASSERT_NE(general, nullptr);
        EXPECT_EQ(fields(*fast), fields(*general));
        // Its session is the model's, as the general reader leaves it.
        EXPECT_EQ(fast->session().model(), &fast_model);
        EXPECT_EQ(general->session().model(), &model);
        EXPECT_EQ(fast_at, taken_from(general_in));
    }
    // Both sides of the rule were tried.
    EXPECT_GT(taken, 300);
    EXPECT_GT(declined, 300);
    EXPECT_GT(successes_taken, 100);
}

TEST(FlatMessages, AReplyNotWholeInTheBufferIsLeftToTheGeneralReader)
{
    flat_messages flat(srl_bin_reg::instance());
    const std::string bytes =
        general_bytes(ResponseSuccess(ref<DBSession>(obj_id(9))), ResponseSuccess::kmv_class, obj_id(3));
    // A buffer that shows the reply less its last byte, as a socket may.
    struct partial : std::streambuf {
        explicit partial(std::string b) : bytes(std::move(b)) { setg(bytes.data(), bytes.data(), bytes.data() + bytes.size() - 1); }
        std::string bytes;
    } buffer(bytes);
    std::istream in(&buffer);
    plain_model model;
    EXPECT_EQ(flat.read(in, model, ref<DBSession>(obj_id(9))), nullptr);
    EXPECT_EQ(in.rdbuf()->in_avail(), std::streamsize(bytes.size() - 1));
}

} // namespace flattest
