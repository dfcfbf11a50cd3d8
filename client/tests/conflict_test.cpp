// The conflict rule: what becomes of a record read from the server, by
// whether the client changed the cached object, whether the server's version
// is the one the client last saw, and the model's conflict mode. Records are
// read through the binary reader, as a reply's records are.

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "client/tests/model_support.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/srl_exceptions.h"

namespace clienttest {
namespace conflict_test {

using trel::ClientObjectModel;
using trel::obj_id;

// The three object values differ so that a check on value alone tells which copy survived: 10 is
// the client's own change, 1 what it first read, 2 what the server sends later.
constexpr int client_value = 10;
constexpr int read_value = 1;
constexpr int server_value = 2;
constexpr int downloaded = 3;

enum class client_state { unknown, changed, unchanged };
enum class outcome { kept, overwritten, new_object, duplicate };

struct conflict_case {
    int number;
    client_state client;
    // The version the server holds; the client last saw 3.
    int server_version;
    int mode;
    outcome result;
    // True only for the rows of case 2, where client and server both moved on; a newer server
    // version over an unchanged object (case 3) is no contention.
    bool contention;
    const char* message;
};

// Builds the whole line the model must log for one request. The address is streamed as a const
// void*, and for an object new on the client it is null, since the caller passes the copy cached
// before the request and not the one the read creates.
std::string expected_line(const obj_id& id, const void* address, const std::string& message)
{
    const trel::srl_bin_node_class* srl = trel::srl_bin_reg::instance().get_srl(part::kmv_class);
    std::ostringstream line;
    line << static_cast<std::string>(id) << ": clienttest::part[" << static_cast<std::string>(srl->id())
         << "] @ " << address << ": " << message << "\n";
    return line.str();
}

TEST(ConflictRule, EveryCaseInEveryMode)
{
    constexpr int d = ClientObjectModel::conflict_default;
    constexpr int r = ClientObjectModel::conflict_revert;
    constexpr int k = ClientObjectModel::conflict_keep_duplicate;
    const char* m5 = "do_internalize: true (5. new on client)";
    const char* m1a =
        "do_internalize: true (1. client changed, server same: a) overwrite client with old server (revert))";
    const char* m1b = "do_internalize: false (1. client changed, server same: b) ignore server (default))";
    const char* m2a =
        "do_internalize: true (2. client changed, server changed: a) overwrite client with new server (revert))";
    const char* m2b = "do_internalize: true (2. client changed, server changed, b) keep duplicate (keep_duplicate))";
    const char* m2c =
        "do_internalize: false (2. client changed, server changed, c) keep client, ignore server (default))";
    const char* m3 = "do_internalize: true (3. client same, server changed, a) overwrite client (default))";
    const char* m4a = "do_internalize: true (4. client same, server same, a) overwrite client (revert))";
    const char* m4b = "do_internalize: false (4. client same, server same, b) ignore server (default))";
    using enum client_state;
    using enum outcome;
    // Five situations times three modes. For example, changed with server version 5 against the 3
    // last seen is case 2: the default keeps value 10, revert takes 2, and keep_duplicate holds
    // both. In case 1 the server has nothing newer, so keep_duplicate acts like the default.
    const conflict_case cases[] = {
        {5, unknown, 3, d, new_object, false, m5},
        {5, unknown, 3, r, new_object, false, m5},
        {5, unknown, 3, k, new_object, false, m5},
        {1, changed, downloaded, d, kept, false, m1b},
        {1, changed, downloaded, r, overwritten, false, m1a},
        {1, changed, downloaded, k, kept, false, m1b},
        {2, changed, 5, d, kept, true, m2c},
        {2, changed, 5, r, overwritten, true, m2a},
        {2, changed, 5, k, duplicate, true, m2b},
        {3, unchanged, 5, d, overwritten, false, m3},
        {3, unchanged, 5, r, overwritten, false, m3},
        {3, unchanged, 5, k, overwritten, false, m3},
        {4, unchanged, downloaded, d, kept, false, m4b},
        {4, unchanged, downloaded, r, overwritten, false, m4a},
        {4, unchanged, downloaded, k, kept, false, m4b},
    };
    for (const conflict_case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(c.number) + " mode " + std::to_string(c.mode));
        model_with_server m(c.mode);
        const obj_id id = obj_id().generate();
        part* cached = nullptr;
        if (c.client != unknown) {
            cached = m.read(id, read_value, downloaded);
            ASSERT_NE(cached, nullptr);
            if (c.client == changed) {
                cached->value = client_value;
                // Writing the field is followed by updated(), which reports the change to the
                // model; the unchanged rows skip both and stay at value 1.
                m.model.updated(m.info(cached));
            }
        }
        const int value_before = cached ? cached->value : 0;
        struct versions {
            bool pending = false;
            trel::obj_version client;
            trel::obj_version download;
        } before;
        if (cached)
            before = {m.state(cached)->pending, m.state(cached)->client_version, m.state(cached)->download_version};
        const std::size_t objects_before = m.model.size();
        // Comes after the first read, so the client still has 3 as the version it last saw,
        // whatever version this record bears.
        m.on_server(id, server_value, c.server_version);

        m.model.log_object_ids(true);
        // Logging and capture start only now, which keeps the setup's read out of the text
        // compared; capture ends before the checks, whose own failure output goes to stdout as
        // well.
        testing::internal::CaptureStdout();
        trel::obj_ref target;
        m.model.request(target, id);
        const std::string log = testing::internal::GetCapturedStdout();

        EXPECT_EQ(log, expected_line(id, cached, c.message));
        EXPECT_EQ(!m.model.contention().empty(), c.contention);
        if (c.contention) {
            EXPECT_EQ(m.model.contention(), std::vector<obj_id>{id});
        }
        EXPECT_EQ(m.model.duplicates().size(), c.result == duplicate ? 1u : 0u);

        switch (c.result) {
        case kept: {
            EXPECT_EQ(m.cached(id), cached);
            EXPECT_EQ(cached->value, value_before);
            // The bookkeeping must stay as well as the value: in case 2 by default the versions
            // remain at what the client had, although the server holds 5, and the change is still
            // pending.
            const trel::ClientObjectInfo* after = m.state(cached);
            EXPECT_EQ(after->pending, before.pending);
            EXPECT_EQ(after->client_version, before.client);
            EXPECT_EQ(after->download_version, before.download);
            EXPECT_EQ(m.model.size(), objects_before);
            break;
        }
        case overwritten: {
            // Overwriting happens in place: the address is the same, so pointers to the object
            // remain good, while pending is cleared and both versions become the server's, 5 in
            // case 3 and 3 in case 1 under revert.
            EXPECT_EQ(m.cached(id), cached);
            EXPECT_EQ(cached->value, server_value);
            const trel::ClientObjectInfo* after = m.state(cached);
            EXPECT_FALSE(after->pending);
            EXPECT_FALSE(after->client_changed());
            EXPECT_EQ(after->client_version, trel::obj_version(c.server_version));
            EXPECT_EQ(after->download_version, trel::obj_version(c.server_version));
            EXPECT_EQ(m.model.size(), objects_before);
            break;
        }
        case new_object: {
            part* read = m.cached(id);
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->value, server_value);
            EXPECT_EQ(static_cast<part*>(target), read);
            EXPECT_FALSE(m.model.get_data(id)->pending);
            EXPECT_EQ(m.model.get_data(id)->download_version, trel::obj_version(c.server_version));
            EXPECT_EQ(m.model.size(), objects_before + 1);
            break;
        }
        case duplicate: {
            // The client's copy keeps the id and its changes; the server's
            // copy is an object of its own under the id made for it.
            EXPECT_EQ(m.cached(id), cached);
            EXPECT_EQ(cached->value, client_value);
            EXPECT_TRUE(m.state(cached)->pending);
            // Must stop the test when it fails, because front() on an empty list is undefined.
            ASSERT_EQ(m.model.duplicates().size(), 1u);
            const auto [first, second] = m.model.duplicates().front();
            EXPECT_EQ(first, id);
            EXPECT_NE(second, id);
            part* copy = m.cached(second);
            ASSERT_NE(copy, nullptr);
            EXPECT_NE(copy, cached);
            EXPECT_EQ(copy->value, server_value);
            EXPECT_EQ(m.id(copy), second);
            EXPECT_FALSE(m.model.get_data(second)->client_changed());
            EXPECT_EQ(m.model.size(), objects_before + 1);
            break;
        }
        }
    }
}

TEST(ConflictRule, NothingIsLoggedWithTheSwitchOff)
{
    model_with_server m;
    m.on_server(obj_id().generate(), 1, 1);
    testing::internal::CaptureStdout();
    trel::obj_ref target;
    m.model.request(target, m.server.stored.begin()->first);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Shows that an object did arrive, so the empty output is not that of a request that read
    // nothing.
    EXPECT_NE(target.ptr(), nullptr);
}

TEST(ConflictRule, ContentionHoldsTheLastListReadOnly)
{
    model_with_server m;
    const obj_id a = obj_id().generate();
    const obj_id b = obj_id().generate();
    part* pa = m.read(a, 1, 1);
    part* pb = m.read(b, 1, 1);
    // No field is changed here; the mark from updated() alone makes both objects count as changed
    // by the client.
    m.model.updated(m.info(pa));
    m.model.updated(m.info(pb));
    m.on_server(a, 2, 2);
    m.on_server(b, 2, 2);

    trel::obj_ref target;
    // These requests must leave a and b changed and behind the server, since the keep_duplicate
    // requests further down need the same conflicts to arise again.
    m.model.request(target, a);
    EXPECT_EQ(m.model.contention(), std::vector<obj_id>{a});
    m.model.request(target, b);
    // The list is replaced and not added to: after the request for b, a is gone from it.
    EXPECT_EQ(m.model.contention(), std::vector<obj_id>{b});

    // A read without conflicts empties it; clear_state empties both lists.
    const obj_id c = obj_id().generate();
    m.read(c, 1, 1);
    EXPECT_TRUE(m.model.contention().empty());
    m.model.conflict_mode(ClientObjectModel::conflict_keep_duplicate);
    m.model.request(target, a);
    EXPECT_EQ(m.model.duplicates().size(), 1u);
    m.model.request(target, b);
    // Unlike contention, duplicates add up over requests, from 1 to 2 here, until clear_state().
    EXPECT_EQ(m.model.duplicates().size(), 2u);
    m.model.clear_state();
    EXPECT_TRUE(m.model.contention().empty());
    EXPECT_TRUE(m.model.duplicates().empty());
}

TEST(ConflictRule, ReferencesToTheCachedObjectStayWithItWhenADuplicateIsKept)
{
    model_with_server m(ClientObjectModel::conflict_keep_duplicate);
    const obj_id id = obj_id().generate();
    part* cached = m.read(id, 1, 1);
    part* holder = m.make(0);
    holder->link = trel::ref<part>(cached);
    m.model.commit(m.info(holder));
    // The checks at the end mean something only if the link names the id that is about to
    // conflict.
    ASSERT_EQ(holder->link.object_id(), id);

    cached->value = 5;
    m.model.updated(m.info(cached));
    // Value 7 at version 2 meets a client copy changed to 5 at version 1, which is case 2 under
    // keep_duplicate.
    m.on_server(id, 7, 2);
    trel::obj_ref target;
    m.model.request(target, id);

    ASSERT_EQ(m.model.duplicates().size(), 1u);
    EXPECT_EQ(holder->link.ptr_t(), cached);
    EXPECT_EQ(holder->link->value, 5);
    const part* copy = m.cached(m.model.duplicates().front().second);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->value, 7);
}

TEST(ConflictRule, ReferencesToAnObjectReadAreResolvedToIt)
{
    model_with_server m;
    const obj_id target_id = obj_id().generate();
    part* holder = m.make(0);
    // Made from an id alone, the reference has no object yet; set_model() names the model in which
    // it can find one.
    holder->link = trel::ref<part>(target_id);
    holder->link.set_model(&m.model);
    ASSERT_EQ(holder->link.ptr_n(), nullptr);

    m.read(target_id, 42, 1);
    EXPECT_NE(holder->link.ptr_n(), nullptr);
    EXPECT_EQ(holder->link->value, 42);
}

TEST(ConflictRule, AnUnknownSerializerIsAskedOfTheServerOnce)
{
    model_with_server m;
    const obj_id id = obj_id().generate();
    m.on_server(id, 1, 1);
    // The serializer id of the record (after the 20-byte record id part and
    // three offsets) made into one no registry holds.
    std::string& record = m.server.stored[id].record;
    // Three offsets of 8 bytes each follow the 20-byte part, so the id starts at byte 44. It is
    // overwritten in place, which keeps the record's length and offsets as they were.
    constexpr std::size_t srl_at = 20 + 24;
    for (std::size_t i = 0; i < trel::srl_id::size; ++i)
        record[srl_at + i] = char(0xa5);
    std::array<std::uint8_t, trel::srl_id::size> bytes;
    bytes.fill(0xa5);

    trel::obj_ref target;
    EXPECT_THROW(m.model.request(target, id), trel::exception_serializer_not_found);
    // One request, naming that single id, and no second try before the exception.
    ASSERT_EQ(m.server.serializer_requests.size(), 1u);
    EXPECT_EQ(m.server.serializer_requests.front(), std::vector<trel::srl_id>{trel::srl_id(bytes)});
    // The failed read must leave no half-made object in the cache.
    EXPECT_EQ(m.cached(id), nullptr);
}

} // namespace conflict_test
} // namespace clienttest
