#pragma once
// A database for the query evaluation tests: objects of a small class
// family stored as real records, the type indices kept up to date on every
// commit, a session connected to it, and queries run from text the way a
// request runs them.

#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "query/Count.h"
#include "query/QueryParser.h"
#include "query/Select.h"
#include "query/SelectAll.h"
#include "database/DBConnectionIf.h"
#include "index/tests/index_test_support.h"

namespace qetest {

using trel::obj_id;

// The class that others refer to.
struct Owner {
    int level = 0;
    std::string label;
    static void kmv_class_init(trel::cls<Owner>& c)
    {
        c.member(&Owner::level, "level");
        c.member(&Owner::label, "label");
    }
    static inline trel::cls<Owner> kmv_class{"qetest::Owner"};
};

struct Person {
    int age = 0;
    std::string name;
    trel::ref<Owner> owner;
    std::vector<trel::ref<Owner>> tags;
    unsigned char grade = 0;
    double score = 0;
    std::vector<int> marks;
    static void kmv_class_init(trel::cls<Person>& c)
    {
        c.member(&Person::age, "age");
        c.member(&Person::name, "name");
        c.member(&Person::owner, "owner");
        c.member(&Person::tags, "tags");
        c.member(&Person::grade, "grade");
        c.member(&Person::score, "score");
        c.member(&Person::marks, "marks");
    }
    static inline trel::cls<Person> kmv_class{"qetest::Person"};
};

struct Pupil : Person {
    int form = 0;
    static void kmv_class_init(trel::cls<Pupil>& c)
    {
        c.base<Person>();
        c.member(&Pupil::form, "form");
    }
    static inline trel::cls<Pupil> kmv_class{"qetest::Pupil"};
};

// A class with a member of a class of its own, held in the record.
struct Address {
    std::string street;
    int number = 0;
    static void kmv_class_init(trel::cls<Address>& c)
    {
        c.member(&Address::street, "street");
        c.member(&Address::number, "number");
    }
    static inline trel::cls<Address> kmv_class{"qetest::Address"};
};

struct Door {
    int width = 0;
    static void kmv_class_init(trel::cls<Door>& c) { c.member(&Door::width, "width"); }
    static inline trel::cls<Door> kmv_class{"qetest::Door"};
};

struct Home {
    Address address;
    Door door;
    int rooms = 0;
    static void kmv_class_init(trel::cls<Home>& c)
    {
        c.member(&Home::address, "address");
        c.member(&Home::door, "door");
        c.member(&Home::rooms, "rooms");
    }
    static inline trel::cls<Home> kmv_class{"qetest::Home"};
};

// A connection of the session, as requests see it.
class test_connection final : public trel::DBConnectionIf {
public:
    explicit test_connection(trel::DBSession* s) : _s(s) {}
    trel::DBSession* session() const override { return _s; }
    trel::DatabaseServer& server() const override { throw std::logic_error("no server in these tests"); }

private:
    trel::DBSession* _s;
};

// What a query answered.
struct answer {
    std::vector<obj_id> ids;
    std::uint64_t count = 0;
    bool is_count = false;
};

class query_db {
public:
    query_db()
        : person(f.index_of("qetest::Person")), pupil(f.index_of("qetest::Pupil")), owner(f.index_of("qetest::Owner"))
    {
        pupil->parent(person.get());
        for (trel::TypeIndex* t : {person.get(), pupil.get(), owner.get()})
            t->post_internalize(*f.host);
        f.cache->insert_session(session);
        session.local_connect(nullptr, &f.db, nullptr, nullptr);
    }
    ~query_db()
    {
        f.cache->erase_session(session);
        session.disconnect();
    }
    query_db(const query_db&) = delete;
    query_db& operator=(const query_db&) = delete;

    template <class T>
    void store(std::uint64_t id, const T& object, int version = 0)
    {
        ixtest::commit(*f.cache, session, {{id, ixtest::record_of(object, id, version)}});
    }
    template <class T>
    void store_all(const std::map<std::uint64_t, T>& objects)
    {
        std::map<std::uint64_t, std::string> records;
        for (const auto& [id, o] : objects)
            records[id] = ixtest::record_of(o, id, 0);
        ixtest::commit(*f.cache, session, records);
    }
    void erase(const std::vector<std::uint64_t>& ids) { trel::testkit::erase_ids(*f.cache, session, ids); }

    // Evaluates a tree as the select request does.
    answer run(trel::Expression& root)
    {
        test_connection c(&session);
        root.execute(c);
        answer a;
        if (auto* s = dynamic_cast<trel::SetExpression*>(&root)) {
            a.ids.assign(s->lower_bound(), s->upper_bound());
        } else if (auto* n = dynamic_cast<trel::CountAll*>(&root)) {
            a.is_count = true;
            a.count = n->found_count();
        } else if (auto* n = dynamic_cast<trel::Count*>(&root)) {
            a.is_count = true;
            a.count = n->found_count();
        }
        return a;
    }
    answer run(const std::string& text)
    {
        std::istringstream in(text);
        trel::QueryParser parser(in);
        std::unique_ptr<trel::Expression> root(parser.parse());
        return run(*root);
    }

    std::size_t field_indices(const trel::TypeIndex& t) const { return t.field_indices().size(); }

    ixtest::index_fixture f;
    ixtest::owned_index person, pupil, owner;
    trel::DBSession session;
};

// The ids a select given as text answers for the session, as the select
// request evaluates it.
inline std::set<obj_id> selected_ids(trel::DBSession& session, const std::string& text)
{
    std::istringstream in(text);
    trel::QueryParser parser(in);
    std::unique_ptr<trel::Expression> root(parser.parse());
    test_connection connection(&session);
    root->execute(connection);
    auto& set = dynamic_cast<trel::SetExpression&>(*root);
    return {set.lower_bound(), set.upper_bound()};
}

inline std::vector<obj_id> ids(std::initializer_list<std::uint64_t> list)
{
    std::vector<obj_id> out;
    for (std::uint64_t x : list)
        out.emplace_back(x);
    return out;
}

// What differs between two answers: " +id" for each id only the first has,
// " -id" for each only the second has (empty when they agree).
inline std::string difference(const std::set<obj_id>& got, const std::set<obj_id>& expected)
{
    std::string out;
    for (const obj_id& id : got)
        if (!expected.contains(id))
            out += " +" + static_cast<std::string>(id);
    for (const obj_id& id : expected)
        if (!got.contains(id))
            out += " -" + static_cast<std::string>(id);
    return out;
}

} // namespace qetest
