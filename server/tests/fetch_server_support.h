#pragma once
// A database server with its catalogue in a temporary directory, serving on
// a free loopback port, with root (password "toor") and a user database
// "shop" of root's group; objects that reference each other; and the stored
// records that follow an object reply, read off the stream as they came.
// Shared by the tests and the benchmark of the object requests, so it uses
// no test framework.

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "catalogue/ServerDefinition.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "platform/directory.h"
#include "platform/streamtools/socket_exceptions.h"
#include "server/DOMServerFactory.h"
#include "server/DatabaseServer.h"
#include "database/ObjectDB.h"
#include "server/tests/catalogue_server_support.h"
#include "server/tests/database_server_start.h"
#include "srl/bin/record_layout.h"
#include "testing/temp_dir.h"
#include "trel/rfx.h"

namespace fetchtest {

// An object with a payload and pointers to others: the ids a stored record
// refers to are those of its pointers.
struct node {
    node() = default;
    explicit node(std::string p) : payload(std::move(p)) {}

    std::string payload;
    std::vector<node*> children;

    static void kmv_class_init(trel::cls<node>& c)
    {
        c.member(&node::payload, "payload");
        c.member(&node::children, "children");
    }
    static inline trel::cls<node> kmv_class{"fetchtest::node"};
};

// A second stored class, so that a database holds two serializers.
struct tag {
    std::string text;

    static void kmv_class_init(trel::cls<tag>& c) { c.member(&tag::text, "text"); }
    static inline trel::cls<tag> kmv_class{"fetchtest::tag"};
};

inline trel::obj_ref ref_of(node* n) { return trel::obj_ref(node::kmv_class, n); }

// The server directory made, root's password set, "shop" made; the server
// runs its accept loop on a thread of its own until stop().
class shop_server {
public:
    shop_server()
    {
        trel::DOMServerFactory::create_server(server_dir());
        start();
        if (!server->stopped())
            throw std::runtime_error("the first start served");
        server->set_root_password(trel::password("toor"));
        stop();
        start();
        auto def = std::make_unique<trel::ServerDefinition::DatabaseDefinition>(
            trel::database_name("shop"), dir / "unused", server->get_serverdef()->server_cache_management.get());
        def->add_group(server->get_group(trel::group_id("root")));
        if (!server->create_odb(def))
            throw std::runtime_error("shop not made");
        shop_path = server->database_directory(*server->get_domdef(trel::database_name("shop"))).str();
    }
    ~shop_server() { stop(); }
    shop_server(const shop_server&) = delete;
    shop_server& operator=(const shop_server&) = delete;

    void start()
    {
        servertest::start_server<trel::DatabaseServer>(server, _accept, port, [&](long p) {
            return std::make_unique<trel::DatabaseServer>(
                    "127.0.0.1", p, trel::directory(server_dir()), trel::directory(dir / "databases"),
                    std::set<trel::DatabaseServer::startup_options>());
        });
    }
    void stop()
    {
        servertest::stop_server(server, _accept);
    }
    void restart()
    {
        stop();
        start();
    }

    // A client library connection as root.
    cataloguetest::client login(const std::string& db = "shop") const
    {
        return cataloguetest::client(new trel::odb("127.0.0.1", int(port), trel::database_name(db),
                                                   trel::user_id("root"), trel::password("toor")));
    }
    // The open database object of "shop" (open once a client connected).
    trel::ObjectDB* shop() const
    {
        const auto open = server->doms();
        const auto it = open.find(trel::database_name("shop"));
        return it == open.end() ? nullptr : it->second;
    }
    std::string data_file() const { return shop_path + "/store.tsf"; }
    // The data file's bytes as they are now.
    std::string data_bytes() const
    {
        std::ifstream in(data_file(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return std::move(bytes).str();
    }

    trel::testkit::temp_dir dir;
    long port = 0;
    std::unique_ptr<trel::DatabaseServer> server;
    std::string shop_path;

private:
    std::string server_dir() const { return dir / "server"; }

    std::thread _accept;
};

// A little-endian number of the record layout.
inline std::uint64_t le64(const std::string& bytes, std::size_t at)
{
    std::uint64_t v = 0;
    for (std::size_t i = 8; i-- > 0;)
        v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// One stored record off the stream, whole, by the size its head announces;
// the empty string when the stream ends first or the bytes are no record.
inline std::string read_record(std::istream& in)
{
    using namespace trel::record_layout;
    std::string record(std::size_t(id_block_size), '\0');
    if (!in.read(record.data(), id_block_size) || record.compare(0, 3, "KMV") != 0)
        return {};
    const std::uint64_t total = le64(record, 12);
    if (total < std::uint64_t(min_record_size) || total > (std::uint64_t(1) << 30))
        return {};
    record.resize(std::size_t(total));
    if (!in.read(record.data() + id_block_size, std::streamsize(total) - id_block_size))
        return {};
    return record;
}

// What a record's head says.
inline trel::obj_id record_object(const std::string& record) { return trel::obj_id(le64(record, 76)); }
inline trel::srl_id record_serializer(const std::string& record)
{
    std::array<std::uint8_t, trel::srl_id::size> bytes{};
    std::memcpy(bytes.data(), record.data() + 44, bytes.size());
    return trel::srl_id(bytes);
}

} // namespace fetchtest
