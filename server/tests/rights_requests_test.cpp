// Rights follow the catalogue into open sessions. Sessions of a user are
// opened and each runs its request once; then the catalogue changes under
// them (the user taken out of its group, the user dropped, the database's
// rights removed, the group dropped, the database dropped), and each
// session's next request is answered as the catalogue now stands: refused
// with words that name the missing right, the session ended, or served when
// the change does not concern it. Nothing a refused request asked for is
// done.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/DBGroup.h"
#include "catalogue/DBUser.h"
#include "catalogue/ServerDefinition.h"
#include "catalogue/fetch_options.h"
#include "catalogue/group_refs.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/ClientIf.h"
#include "client/client_errors.h"
#include "client/odb.h"
#include "client/queue.h"
#include "error/server_exceptions.h"
#include "rfx/descriptors/cls_reg.h"
#include "server/DOMServerFactory.h"
#include "server/DatabaseServer.h"
#include "server/tests/catalogue_server_support.h"
#include "server/tests/database_server_start.h"
#include "testing/temp_dir.h"

namespace rights_requests_test {

using namespace trel;
using cataloguetest::chain_part;

// The names of one row of the table: a user of group g<n> that uses the
// database pts<n>, and an administrator in the group admins<n>, which the
// server's own database lists.
struct row_names {
    explicit row_names(int n)
        : user("u" + std::to_string(n)), group("g" + std::to_string(n)), database("pts" + std::to_string(n)),
          admin("adm" + std::to_string(n)), admins("admins" + std::to_string(n))
    {
    }
    std::string user, group, database, admin, admins;
};

// What a request's next answer is.
enum class answer { served, access_refused, session_ended, database_dropped };

std::string to_string(answer a)
{
    switch (a) {
    case answer::served:
        return "served";
    case answer::access_refused:
        return "access refused";
    case answer::session_ended:
        return "session ended";
    case answer::database_dropped:
        return "database dropped";
    }
    return "?";
}

// One request kind, run in a session of its own.
struct request_kind {
    const char* name;
    // On the server's own database as the row's administrator, else on the
    // row's database as its user.
    bool administers;
    // Run once before the change (which must succeed), for what the request
    // needs ready (a selection to fetch from, an open queue).
    std::function<void(odb&, int)> prepare;
    // The request itself; raises as the client raises.
    std::function<void(odb&, int)> run;
};

std::string chain_class() { return chain_part::kmv_class.clsid().text(); }

const std::vector<request_kind>& request_kinds()
{
    static const std::vector<request_kind> kinds{
        {"count", false, {}, [](odb& db, int) { db.count(chain_class()); }},
        {"select", false, {},
         [](odb& db, int) {
             std::vector<chain_part*> found;
             const obj_ref target(&cls_reg::get_cls_base<std::vector<chain_part*>>(), &found);
             db.query(target, "select<" + chain_class() + ">()", fetch_options(0));
         }},
        {"fetch", false,
         [](odb& db, int) {
             std::vector<chain_part*> found;
             const obj_ref target(&cls_reg::get_cls_base<std::vector<chain_part*>>(), &found);
             db.query(target, "select<" + chain_class() + ">()", fetch_options(1));
         },
         [](odb& db, int) {
             std::vector<chain_part*> found;
             const obj_ref target(&cls_reg::get_cls_base<std::vector<chain_part*>>(), &found);
             db.fetch(target, fetch_options(1));
         }},
        {"commit", false, {},
         [](odb& db, int turn) {
             db.commit(obj_ref(chain_part::kmv_class, new chain_part{"committed", turn}));
         }},
        {"name list", false, {}, [](odb& db, int) { db.objectmodel().client_if().object_names(); }},
        // Opened again each time: a queue handle is the connection's, and a
        // refused push ends the connection (its records stay unread).
        {"queue", false, {},
         [](odb& db, int turn) {
             trel::queue& jobs = db.queue(queue_id("jobs"));
             jobs.open(queue_id("jobs"));
             jobs.push(obj_ref(chain_part::kmv_class, new chain_part{"queued", turn}));
         }},
        {"admin request", true, {},
         [](odb& db, int turn) {
             db.create_user(user_id("made" + std::to_string(turn) + "_" + db.user_id().text()), password("pw"),
                            std::vector<group_id>(), "");
         }},
    };
    return kinds;
}

// What the request's run answered, and the words of a refusal.
std::pair<answer, std::string> outcome_of(const std::function<void()>& run)
{
    try {
        run();
        return {answer::served, ""};
    } catch (const exception_access_refused& e) {
        return {answer::access_refused, e.what()};
    } catch (const exception_session_ended& e) {
        return {answer::session_ended, e.what()};
    } catch (const exception_database_dropped& e) {
        return {answer::database_dropped, e.what()};
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected failure " << typeid(e).name() << ": " << e.what();
        return {answer::served, e.what()};
    }
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void take_group_out(group_set& groups, const obj_id& id)
{
    std::erase_if(groups, [&](const ref<DBGroup>& g) { return g.object_id() == id; });
}

class RightsFollowTheCatalogue : public ::testing::Test {
protected:
    static constexpr int rows = 5;

    void SetUp() override
    {
        DOMServerFactory::create_server(dir / "server");
        start();
        ASSERT_TRUE(server->stopped());
        server->set_root_password(password("toor"));
        servertest::stop_server(server, accept);
        start();
        root = login("root", "toor", database_name::server.text());
        std::vector<group_id> made;
        for (int n = 0; n < rows; ++n) {
            const row_names r(n);
            root->create_user(user_id(r.user), password("pw"), {group_id(r.group)}, "");
            root->create_user(user_id(r.admin), password("pw"), {group_id(r.admins)}, "");
            root->create_database(database_name(r.database), group_id(r.group));
            made.emplace_back(r.admins);
        }
        // The administrators' groups may use the server's own database.
        edit_catalogue([&](ServerDefinition& def, odb& db) {
            auto* own = def.models.at(database_name::server).ptr_t();
            for (const group_id& g : made)
                insert_group(own->groups(), def.groups.at(g));
            db.updated(own);
        });
        for (int n = 0; n < rows; ++n) {
            auto writer = login(row_names(n).user, "pw", row_names(n).database);
            cataloguetest::commit_chain(*writer, "chain", cataloguetest::sample_chain());
        }
    }
    void TearDown() override
    {
        root.reset();
        servertest::stop_server(server, accept);
    }

    void start()
    {
        servertest::start_server<DatabaseServer>(server, accept, port, [&](long p) {
            return std::make_unique<DatabaseServer>("127.0.0.1", p, directory(dir / "server"),
                                                    directory(dir / "databases"),
                                                    std::set<DatabaseServer::startup_options>());
        });
    }
    cataloguetest::client login(const std::string& user, const std::string& pw, const std::string& db) const
    {
        return cataloguetest::client(
            new odb("127.0.0.1", int(port), database_name(db), user_id(user), password(pw)));
    }
    // Reads the catalogue as root, edits it and commits, as the shell's
    // catalogue commands do.
    void edit_catalogue(const std::function<void(ServerDefinition&, odb&)>& edit)
    {
        ASSERT_TRUE(cataloguetest::edit_catalogue(*root, edit)) << "the catalogue could not be read";
    }
    // The catalogue changes of the table, for row n.
    void take_user_out_of_its_group(int n)
    {
        const row_names r(n);
        root->user_groups(user_id(r.user), {}, {group_id(r.group)});
        root->user_groups(user_id(r.admin), {}, {group_id(r.admins)});
    }
    void drop_users(int n)
    {
        const row_names r(n);
        edit_catalogue([&](ServerDefinition& def, odb& db) {
            for (const std::string& id : {r.user, r.admin}) {
                ref<DBUser> detached = def.users.at(user_id(id));
                detached.ptr_t();
                def.users.erase(user_id(id));
                db.updated(&def);
                db.commit_all();
                detached.free();
            }
        });
    }
    void remove_database_rights(int n)
    {
        const row_names r(n);
        edit_catalogue([&](ServerDefinition& def, odb& db) {
            auto* database = def.models.at(database_name(r.database)).ptr_t();
            take_group_out(database->groups(), def.groups.at(group_id(r.group)).object_id());
            db.updated(database);
            auto* own = def.models.at(database_name::server).ptr_t();
            take_group_out(own->groups(), def.groups.at(group_id(r.admins)).object_id());
            db.updated(own);
        });
    }
    void drop_groups(int n)
    {
        const row_names r(n);
        edit_catalogue([&](ServerDefinition& def, odb& db) {
            std::vector<ref<DBGroup>> detached;
            for (const std::string& id : {r.group, r.admins}) {
                const obj_id group = def.groups.at(group_id(id)).object_id();
                for (auto& [name, entry] : def.models)
                    if (auto* database = entry.ptr_t()) {
                        take_group_out(database->groups(), group);
                        db.updated(database);
                    }
                for (auto& [name, entry] : def.users)
                    if (auto* user = entry.ptr_t()) {
                        take_group_out(user->groups(), group);
                        db.updated(user);
                    }
                detached.push_back(def.groups.at(group_id(id)));
                detached.back().ptr_t();
                def.groups.erase(group_id(id));
            }
            db.updated(&def);
            db.commit_all();
            for (ref<DBGroup>& g : detached)
                g.free();
        });
    }
    void drop_database(int n)
    {
        const row_names r(n);
        edit_catalogue([&](ServerDefinition& def, odb& db) {
            ref<ServerDefinition::DatabaseDefinition> detached = def.models.at(database_name(r.database));
            detached.ptr_t();
            def.models.erase(database_name(r.database));
            db.updated(&def);
            db.commit_all();
            auto* d = static_cast<ServerDefinition::DatabaseDefinition*>(detached.ptr_n());
            d->disown_active(def.server_cache_management.get());
            d->disown_active(def.default_cache_management);
            detached.free();
        });
    }

    testkit::temp_dir dir;
    long port = 0;
    std::unique_ptr<DatabaseServer> server;
    std::thread accept;
    cataloguetest::client root;
};

TEST_F(RightsFollowTheCatalogue, EachChangeTakesEffectAtTheNextRequestOfEveryOpenSession)
{
    struct change {
        const char* name;
        std::function<void(int)> make;
        // The answers of the user's database requests and of the
        // administrator's request.
        answer user_answer;
        answer admin_answer;
    };
    const change changes[] = {
        {"group removed from the user", [&](int n) { take_user_out_of_its_group(n); }, answer::access_refused,
         answer::access_refused},
        {"user dropped", [&](int n) { drop_users(n); }, answer::session_ended, answer::session_ended},
        {"database rights removed", [&](int n) { remove_database_rights(n); }, answer::access_refused,
         answer::access_refused},
        {"group dropped", [&](int n) { drop_groups(n); }, answer::access_refused, answer::access_refused},
        {"database dropped", [&](int n) { drop_database(n); }, answer::database_dropped, answer::served},
    };
    static_assert(std::size(changes) == rows);
    const auto& kinds = request_kinds();
    std::vector<std::vector<cataloguetest::client>> opened(rows);
    for (int n = 0; n < rows; ++n) {
        const change& c = changes[n];
        const row_names r(n);
        SCOPED_TRACE(c.name);
        // One open session for each request, each served once.
        std::vector<cataloguetest::client>& sessions = opened[std::size_t(n)];
        for (const request_kind& k : kinds) {
            SCOPED_TRACE(k.name);
            sessions.push_back(k.administers ? login(r.admin, "pw", database_name::server.text())
                                             : login(r.user, "pw", r.database));
            if (k.prepare)
                k.prepare(*sessions.back(), 0);
            EXPECT_EQ(to_string(outcome_of([&] { k.run(*sessions.back(), 1); }).first), to_string(answer::served));
        }
        const std::uint64_t users_before = server->users().size();

        c.make(n);

        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const request_kind& k = kinds[i];
            SCOPED_TRACE(k.name);
            odb& db = *sessions[i];
            const answer expected = k.administers ? c.admin_answer : c.user_answer;
            const auto [got, words] = outcome_of([&] { k.run(db, 2); });
            EXPECT_EQ(to_string(got), to_string(expected)) << words;
            // The words name the user and what it may no longer do.
            const std::string who = k.administers ? r.admin : r.user;
            switch (expected) {
            case answer::access_refused:
                EXPECT_TRUE(holds(words, "'" + who + "'")) << words;
                EXPECT_TRUE(holds(words, k.administers ? "administer" : "'" + r.database + "'")) << words;
                break;
            case answer::session_ended:
                EXPECT_TRUE(holds(words, "'" + who + "' was dropped")) << words;
                // Ended: the client holds no session any more.
                EXPECT_FALSE(db.is_connected());
                break;
            case answer::database_dropped:
                EXPECT_TRUE(holds(words, "'" + r.database + "' was dropped")) << words;
                break;
            case answer::served:
                break;
            }
        }
        // A refused administrator made nobody; one still served made one.
        EXPECT_EQ(server->users().size(),
                  users_before + (c.admin_answer == answer::served ? 1 : 0) - (c.user_answer == answer::session_ended ? 2 : 0));
        // A new login of the user is refused as well, where the user or its
        // database is gone or its rights are.
        EXPECT_ANY_THROW(login(r.user, "pw", r.database));
    }

    // Rights given back are used at once by the sessions that were refused.
    const row_names r(0);
    root->user_groups(user_id(r.user), {group_id(r.group)}, {});
    root->user_groups(user_id(r.admin), {group_id(r.admins)}, {});
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(std::string("given back: ") + kinds[i].name);
        EXPECT_EQ(to_string(outcome_of([&] { kinds[i].run(*opened[0][i], 3); }).first), to_string(answer::served));
    }
}

// A session is the user who logged in, not its name. Each case changes a
// user under an open session of it (on its database) and of its
// administering twin (on the server's own database), then asks as they
// would: a request on the database, stopping the server, and taking the
// session up again from a new connection.
TEST_F(RightsFollowTheCatalogue, ASessionIsTheUserWhoLoggedInNotItsName)
{
    struct identity_case {
        const char* name;
        std::function<void(int)> change;
        // The answers of the database request and of the stop, and whether
        // the session can be taken up again from a new connection.
        answer count_answer;
        answer stop_answer;
        bool taken_up_again;
        // The name the refusals give the user.
        std::function<std::string(int)> named;
        // Whether a new user bears the old name.
        bool name_given_again;
    };
    const auto renamed = [](int n) { return row_names(n).user + "old"; };
    const auto same = [](int n) { return row_names(n).user; };
    const auto rename = [&](int n) {
        const row_names r(n);
        edit_catalogue([&](ServerDefinition& def, odb& db) {
            const auto entry = def.users.find(user_id(r.user));
            DBUser* user = entry->second.ptr_t();
            user->id(user_id(r.user + "old"));
            ref<DBUser> kept = entry->second;
            def.users.erase(entry);
            def.users.emplace(user_id(r.user + "old"), kept);
            db.updated(&def);
            db.updated(user);
        });
    };
    const auto drop = [&](int n) {
        const row_names r(n);
        edit_catalogue([&](ServerDefinition& def, odb& db) {
            ref<DBUser> detached = def.users.at(user_id(r.user));
            detached.ptr_t();
            def.users.erase(user_id(r.user));
            db.updated(&def);
            db.commit_all();
            detached.free();
        });
    };
    // Under the old name, with the same password, in the group that
    // administers the server.
    const auto made_again = [&](int n) {
        const row_names r(n);
        root->create_user(user_id(r.user), password("pw"), {group_id(r.admins)}, "");
    };
    const identity_case cases[] = {
        {"dropped, then made again as an administrator", [&](int n) { drop(n), made_again(n); },
         answer::session_ended, answer::session_ended, false, same, true},
        {"renamed, then its name given to an administrator", [&](int n) { rename(n), made_again(n); },
         answer::served, answer::access_refused, true, renamed, true},
        {"renamed", rename, answer::served, answer::access_refused, true, renamed, false},
    };
    for (int n = 0; n < int(std::size(cases)); ++n) {
        const identity_case& c = cases[n];
        const row_names r(n);
        SCOPED_TRACE(c.name);
        auto user = login(r.user, "pw", r.database);
        auto twin = login(r.user, "pw", r.database);
        ASSERT_EQ(to_string(outcome_of([&] { user->count(chain_class()); }).first), to_string(answer::served));

        c.change(n);

        // Taken up again on a new connection before anything else: the
        // same user may, whatever its name now; another under its old name
        // may not, though its password is the same.
        if (c.taken_up_again) {
            EXPECT_NO_THROW(twin->reopen());
            EXPECT_EQ(to_string(outcome_of([&] { twin->count(chain_class()); }).first), to_string(answer::served));
        } else {
            EXPECT_THROW(twin->reopen(), exception_session_ended);
            EXPECT_THROW(twin->count(chain_class()), exception_session_ended);
        }
        const auto [counted, count_words] = outcome_of([&] { user->count(chain_class()); });
        EXPECT_EQ(to_string(counted), to_string(c.count_answer)) << count_words;
        const auto [stopped, stop_words] = outcome_of([&] { user->stop_server(); });
        EXPECT_EQ(to_string(stopped), to_string(c.stop_answer)) << stop_words;
        const std::string named = "'" + c.named(n) + "'";
        if (c.stop_answer == answer::access_refused) {
            EXPECT_TRUE(holds(stop_words, named + " may not administer")) << stop_words;
        }
        if (c.count_answer == answer::session_ended) {
            EXPECT_TRUE(holds(stop_words, named + " was dropped")) << stop_words;
        }
        EXPECT_FALSE(server->stopped());
        // The user who now bears the name is the administrator it was made.
        if (c.name_given_again) {
            EXPECT_NO_THROW(login(r.user, "pw", database_name::server.text()));
        }
    }
}

} // namespace rights_requests_test
