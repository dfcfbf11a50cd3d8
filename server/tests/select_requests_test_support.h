#pragma once
// A real database server on a free loopback port in a temporary directory,
// with a user database "shop" that root's group may use, and the classes the
// selection tests store in it.

#include <algorithm>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/DBGroup.h"
#include "catalogue/ServerDefinition.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "platform/directory.h"
#include "platform/streamtools/socket_exceptions.h"
#include "query/Expression.h"
#include "query/QueryParser.h"
#include "server/DOMServerFactory.h"
#include "server/DatabaseServer.h"
#include "server/tests/catalogue_server_support.h"
#include "server/tests/database_server_start.h"
#include "server/tests/loop_test_support.h"
#include "testing/temp_dir.h"
#include "trel/rfx.h"

namespace selecttest {

// A stored value.
struct part {
    part() = default;
    explicit part(int v) : value(v) {}
    virtual ~part() = default;
    std::int32_t value = 0;
    static void kmv_class_init(trel::cls<part>& c) { c.member(&part::value, "value"); }
    static inline trel::cls<part> kmv_class{"selecttest::part"};
};

// A part of a subclass: selected with the parts.
struct special : part {
    special() = default;
    explicit special(int v) : part(v) {}
    static void kmv_class_init(trel::cls<special>& c) { c.base<part>(); }
    static inline trel::cls<special> kmv_class{"selecttest::special"};
};

// An object that refers to a part.
struct holder {
    holder() = default;
    explicit holder(part* p) : target(p) {}
    virtual ~holder() = default;
    part* target = nullptr;
    static void kmv_class_init(trel::cls<holder>& c) { c.member(&holder::target, "target"); }
    static inline trel::cls<holder> kmv_class{"selecttest::holder"};
};

// A class no object of which was ever stored: it has no type index.
struct never_stored {
    std::int32_t value = 0;
    static void kmv_class_init(trel::cls<never_stored>& c) { c.member(&never_stored::value, "value"); }
    static inline trel::cls<never_stored> kmv_class{"selecttest::never_stored"};
};

// The tree of a query text: a selection, a count or an erase.
inline trel::Expression* parse(const std::string& text)
{
    std::istringstream in(text);
    trel::QueryParser parser(in);
    return parser.parse();
}
inline trel::SetExpression* parse_set(const std::string& text)
{
    trel::Expression* e = parse(text);
    auto* set = dynamic_cast<trel::SetExpression*>(e);
    if (!set) {
        delete e;
        throw std::logic_error("not a set expression: " + text);
    }
    return set;
}

// The server with its catalogue: root's password is "toor", and the
// database "shop" belongs to root's group.
class shop_server : public ::testing::Test {
protected:
    void SetUp() override
    {
        trel::DOMServerFactory::create_server(dir / "server");
        start();
        server->set_root_password(trel::password("toor"));
        stop();
        start();
        auto shop = std::make_unique<trel::ServerDefinition::DatabaseDefinition>(
            trel::database_name("shop"), dir / "unused", server->get_serverdef()->server_cache_management.get());
        shop->add_group(server->get_group(trel::group_id("root")));
        ASSERT_TRUE(server->create_odb(shop));
    }
    void TearDown() override { stop(); }

    void start()
    {
        servertest::start_server<trel::DatabaseServer>(server, accept, port, [&](long p) {
            return std::make_unique<trel::DatabaseServer>(
                    "127.0.0.1", p, trel::directory(dir / "server"), trel::directory(dir / "databases"),
                    std::set<trel::DatabaseServer::startup_options>(), limits);
        });
    }
    void stop()
    {
        servertest::stop_server(server, accept);
    }

    // What the server allows its clients; a fixture may change it before
    // SetUp.
    trel::connection_limits limits;

    // The client library logged in as root and connected to "shop".
    cataloguetest::client login()
    {
        return cataloguetest::client(new trel::odb("127.0.0.1", int(port), trel::database_name("shop"),
                                                   trel::user_id("root"), trel::password("toor")));
    }

    // Commits parts with the values first, first + 1, ... (count of them),
    // chunk objects per transaction (a commit's cost grows faster than its
    // size today, so many objects go in several). The objects stay in the
    // client's model.
    static std::vector<trel::obj_ref> commit_parts(trel::odb& db, int first, int count, int chunk = 1000)
    {
        std::vector<trel::obj_ref> all;
        for (int done = 0; done < count;) {
            std::vector<trel::obj_ref> objects;
            for (int i = 0; i < chunk && done < count; ++i, ++done)
                objects.emplace_back(part::kmv_class, new part(first + done));
            db.commit(objects);
            all.insert(all.end(), objects.begin(), objects.end());
        }
        return all;
    }

    // Commits count parts (values 0, 1, ...) and gives their ids ascending.
    static std::vector<trel::obj_id> commit_parts_sorted(trel::odb& db, int count)
    {
        std::vector<trel::obj_id> ids;
        for (const trel::obj_ref& o : commit_parts(db, 0, count))
            ids.push_back(db.objectid(o));
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    trel::testkit::temp_dir dir;
    long port = 0;
    std::unique_ptr<trel::DatabaseServer> server;
    std::thread accept;
};

} // namespace selecttest
