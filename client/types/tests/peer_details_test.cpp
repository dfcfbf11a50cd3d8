// Peer details and client records: their contents, copies, and what of them
// travels in the binary object format.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "client/types/DBClient.h"
#include "client/types/PeerDetails.h"
#include "error/VersionInfo.h"
#include "rfx/objects/obj_version.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"
#include "trel/rfx.h"

namespace {

using trel::DBClient;
using trel::PeerDetails;
using trel::srl_id;

// Makes ids that differ only in their first byte, so equal arguments give equal ids. Byte 31 is
// written as well, which needs an id of at least 32 bytes.
srl_id id_of(unsigned char first)
{
    std::array<std::uint8_t, srl_id::size> bytes{};
    bytes[0] = first;
    bytes[31] = 0x5a;
    return srl_id(bytes);
}

// A registry of its own with the serializers of two classes.
struct small_registry {
    trel::srl_bin_reg reg;
    srl_id details;
    srl_id version;
    small_registry()
    {
        // Asking for the serializer of a class is what puts it into the fresh registry; the ids
        // are kept so that tests can look for them.
        details = reg.get_srl(PeerDetails::kmv_class)->id();
        version = reg.get_srl(trel::cls_reg::get_cls<trel::obj_version>())->id();
    }
};

// Serializes one object with a serializer made for this call, so nothing carries over between two
// writes.
template <class T>
std::string written(T& object)
{
    trel::srl_bin s;
    std::ostringstream os;
    s.externalize_graph(os, T::kmv_class, &object);
    return os.str();
}

// Reads an object back and takes ownership of it. The result comes through an untyped pointer, so
// the cast holds only for bytes that written() made from the same T.
template <class T>
std::unique_ptr<T> read_back(const std::string& bytes)
{
    trel::srl_bin s;
    std::istringstream is(bytes);
    void* out = nullptr;
    s.internalize_graph(is, T::kmv_class, &out);
    return std::unique_ptr<T>(static_cast<T*>(out));
}

TEST(PeerDetails, DefaultHoldsNothing)
{
    const PeerDetails d;
    EXPECT_TRUE(d.serializer_ids().empty());
    EXPECT_FALSE(d.has(srl_id()));
    EXPECT_FALSE(d.has(id_of(1)));
    EXPECT_EQ(d.version(), "");
}

TEST(PeerDetails, InitAddsEveryIdOfTheRegistryOnceAndKeepsEarlierIds)
{
    small_registry r;
    std::set<srl_id> all;
    // The expected ids are taken straight from the registry, not through PeerDetails, so that
    // init() is checked against an independent list.
    r.reg.srl_ids(all);
    ASSERT_TRUE(all.contains(r.details));
    ASSERT_TRUE(all.contains(r.version));

    PeerDetails d;
    d.insert(id_of(9));
    d.init(r.reg);
    // The second call must change nothing: the ids sit in a set, and the version text is assigned,
    // not appended.
    d.init(r.reg);
    EXPECT_TRUE(d.has(r.details));
    EXPECT_TRUE(d.has(r.version));
    EXPECT_TRUE(d.has(id_of(9)));
    // The one extra id is id_of(9), which the registry does not hold.
    EXPECT_EQ(d.serializer_ids().size(), all.size() + 1);
    EXPECT_EQ(d.version(), trel::VersionInfo::version().long_desc());
}

TEST(PeerDetails, InsertOfAPresentIdChangesNothing)
{
    PeerDetails d;
    d.insert(id_of(1));
    d.insert(id_of(2));
    d.insert(id_of(1));
    EXPECT_EQ(d.serializer_ids().size(), 2u);
    EXPECT_TRUE(d.has(id_of(1)));
    EXPECT_FALSE(d.has(id_of(3)));
}

TEST(PeerDetails, AssignmentCopiesIdsAndVersion)
{
    small_registry r;
    PeerDetails server;
    server.init(r.reg);
    PeerDetails mine;
    // This id is there to be lost: assignment replaces the set and does not merge the two.
    mine.insert(id_of(7));
    mine = server;
    EXPECT_EQ(mine.serializer_ids(), server.serializer_ids());
    EXPECT_FALSE(mine.has(id_of(7)));
    EXPECT_EQ(mine.version(), server.version());
    // The copy is its own: the source may change afterwards.
    server.insert(id_of(8));
    EXPECT_FALSE(mine.has(id_of(8)));
}

TEST(PeerDetails, TravelsWithItsIdsAndVersion)
{
    PeerDetails d;
    // The ids go in out of order and are joined by those of real serializers. Both sides compare
    // as ordered sets, so the order of insertion does not matter.
    d.insert(id_of(3));
    d.insert(id_of(1));
    d.insert(id_of(2));
    small_registry r;
    d.init(r.reg);
    const auto back = read_back<PeerDetails>(written(d));
    EXPECT_EQ(back->serializer_ids(), d.serializer_ids());
    EXPECT_EQ(back->version(), d.version());
}

TEST(DBClient, StartsAtIndexZeroWithEmptyDetails)
{
    DBClient c;
    EXPECT_TRUE(c.clientix() == trel::ClientIx(0));
    EXPECT_TRUE(c.client_details().serializer_ids().empty());
    c.clientix(trel::ClientIx::none);
    EXPECT_TRUE(c.clientix() == trel::ClientIx::none);
}

TEST(DBClient, StoresACopyOfTheDetails)
{
    PeerDetails d;
    d.insert(id_of(4));
    DBClient c;
    c.client_details(d);
    // Inserted after the hand-over, so it would show up in the record if the two shared their
    // details.
    d.insert(id_of(5));
    EXPECT_TRUE(c.client_details().has(id_of(4)));
    EXPECT_FALSE(c.client_details().has(id_of(5)));
}

TEST(DBClient, TravelsAsItsIdentityAlone)
{
    PeerDetails details;
    details.insert(id_of(6));
    DBClient c;
    // The index and the id differ from the defaults, so either would be noticed if it came back
    // from the bytes.
    c.clientix(trel::ClientIx(17));
    c.client_details(details);
    DBClient empty;

    // The record of a filled client is the record of an empty one.
    const std::string bytes = written(c);
    // Equal lengths show that the ids are not written, since a filled set would take more bytes
    // than an empty one. A fixed-width index would lengthen both records alike, so that case rests
    // on the index read back below.
    EXPECT_EQ(bytes.size(), written(empty).size());
    const auto back = read_back<DBClient>(bytes);
    EXPECT_TRUE(back->clientix() == trel::ClientIx(0));
    EXPECT_TRUE(back->client_details().serializer_ids().empty());
    EXPECT_EQ(back->client_details().version(), "");
}

} // namespace
