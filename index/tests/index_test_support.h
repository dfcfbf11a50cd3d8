#pragma once
// Support for the tests of type and field indices: a database opened by the
// object store with its type indices kept up to date on every commit and
// delete (as the database object will), a stand-in for the database's
// in-process client, objects of a small class hierarchy committed as real
// records, and the values of a field read straight from a stored record.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rfx/objects/default_object_model.h"
#include "index/FIxSet.h"
#include "index/FieldIndex.h"
#include "index/IndexLocks.h"
#include "index/IndexUpkeep.h"
#include "store/LockFreeIndex.h"
#include "database/StoreIndexHost.h"
#include "index/TypeIndex.h"
#include "store/tests/cache_test_support.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"
#include "trel/rfx.h"

namespace ixtest {

using trel::obj_id;

// The hierarchy: Root <- A <- B <- C, Root <- M, and D deriving from B and
// M, so that Root's index is reached from D over two ways.
struct Root {
    static void kmv_class_init(trel::cls<Root>&) {}
    static inline trel::cls<Root> kmv_class{"ixtest::Root"};
};
struct A : Root {
    int a = 0;
    std::string name;
    static void kmv_class_init(trel::cls<A>& c)
    {
        c.base<Root>();
        c.member(&A::a, "a");
        c.member(&A::name, "name");
    }
    static inline trel::cls<A> kmv_class{"ixtest::A"};
};
struct B : A {
    int b = 0;
    static void kmv_class_init(trel::cls<B>& c)
    {
        c.base<A>();
        c.member(&B::b, "b");
    }
    static inline trel::cls<B> kmv_class{"ixtest::B"};
};
struct C : B {
    int c = 0;
    static void kmv_class_init(trel::cls<C>& c)
    {
        c.base<B>();
        c.member(&C::c, "c");
    }
    static inline trel::cls<C> kmv_class{"ixtest::C"};
};
struct M : Root {
    int m = 0;
    static void kmv_class_init(trel::cls<M>& c)
    {
        c.base<Root>();
        c.member(&M::m, "m");
    }
    static inline trel::cls<M> kmv_class{"ixtest::M"};
};
struct D : B, M {
    int d = 0;
    static void kmv_class_init(trel::cls<D>& c)
    {
        c.base<B>();
        c.base<M>();
        c.member(&D::d, "d");
    }
    static inline trel::cls<D> kmv_class{"ixtest::D"};
};

// Members of the kinds create_field_index treats apart.
struct Pair {
    int x = 0;
    int y = 0;
    static void kmv_class_init(trel::cls<Pair>& c)
    {
        c.member(&Pair::x, "x");
        c.member(&Pair::y, "y");
    }
    static inline trel::cls<Pair> kmv_class{"ixtest::Pair"};
};
struct Shapes {
    int x = 0;
    Pair inner;
    A* ptr = nullptr;
    trel::ref<A> link;
    std::vector<int> numbers;
    std::vector<A*> pointers;
    std::map<int, int> table;
    std::wstring wide;
    Pair other;
    std::vector<Pair> pairs;
    static void kmv_class_init(trel::cls<Shapes>& c)
    {
        c.member(&Shapes::x, "x");
        c.member(&Shapes::inner, "inner");
        c.member(&Shapes::ptr, "ptr");
        c.member(&Shapes::link, "link");
        c.member(&Shapes::numbers, "numbers");
        c.member(&Shapes::pointers, "pointers");
        c.member(&Shapes::table, "table");
        c.member(&Shapes::wide, "wide");
        c.member(&Shapes::other, "other");
        c.member(&Shapes::pairs, "pairs");
    }
    static inline trel::cls<Shapes> kmv_class{"ixtest::Shapes"};
};

// A value and a name, the class of the concurrent tests.
struct Counter {
    int value = 0;
    std::string label;
    static void kmv_class_init(trel::cls<Counter>& c)
    {
        c.member(&Counter::value, "value");
        c.member(&Counter::label, "label");
    }
    static inline trel::cls<Counter> kmv_class{"ixtest::Counter"};
};

// The database's in-process client as far as the indices use it: ids for
// new objects, the objects marked changed, the commits asked for.
class test_client : public trel::IndexClient {
public:
    obj_id objectid(const trel::obj_ref& object) override
    {
        std::lock_guard l(_m);
        auto it = ids.find(object.ptr());
        if (it != ids.end())
            return it->second;
        const obj_id id(next_id++);
        ids.emplace(object.ptr(), id);
        return id;
    }
    void updated(const trel::obj_ref& object) override
    {
        std::lock_guard l(_m);
        changed.insert(object.ptr());
    }
    void commit(const std::vector<trel::obj_ref>& objects) override
    {
        {
            std::lock_guard l(_m);
            std::vector<const void*> c;
            for (const trel::obj_ref& o : objects)
                c.push_back(o.ptr());
            commits.push_back(c);
        }
        if (on_commit)
            on_commit();
    }
    void forget(const trel::obj_ref& object) override
    {
        std::lock_guard l(_m);
        ids.erase(object.ptr());
        changed.erase(object.ptr());
    }
    std::size_t commit_count()
    {
        std::lock_guard l(_m);
        return commits.size();
    }

    std::uint64_t next_id = 0x7000000000000001ULL;
    std::map<const void*, obj_id> ids;
    std::set<const void*> changed;
    std::vector<std::vector<const void*>> commits;
    // Run by every commit, as the database's transaction would be.
    std::function<void()> on_commit;

private:
    std::mutex _m;
};

// The database object's index upkeep: each committed object goes into the
// type index of its record's class, each deleted one out of it, under one
// upkeep lock per transaction.
class index_db : public trel::ObjectDB {
public:
    void update_indices(unsigned long, const std::vector<trel::object_tx_details*>& entries) override
    {
        apply(entries, false);
    }
    void indices_erase(unsigned long, const std::vector<trel::object_tx_details*>& entries) override
    {
        apply(entries, true);
    }

    // The catalogue of the database is the map below.
    trel::TypeIndex* type_index(const trel::cls_id& type) const override
    {
        auto it = indices.find(type.text());
        return it == indices.end() ? nullptr : it->second;
    }

    trel::IndexHost* host = nullptr;
    // Type indices by class id; set before the first commit and left alone.
    std::map<std::string, trel::TypeIndex*> indices;
    std::atomic<int> failures{0};

private:
    void apply(const std::vector<trel::object_tx_details*>& entries, bool erased)
    {
        if (!host)
            return;
        try {
            trel::apply_index_upkeep(
                *host,
                [this](const trel::cls_id& type) -> trel::TypeIndex* {
                    auto it = indices.find(type.text());
                    return it == indices.end() ? nullptr : it->second;
                },
                entries, erased);
        } catch (const std::exception&) {
            ++failures;
        }
    }
};

// A type index that takes its field indices with it.
struct index_deleter {
    void operator()(trel::TypeIndex* t) const
    {
        for (const auto& [key, fi] : t->field_indices())
            delete fi;
        delete t;
    }
};
using owned_index = std::unique_ptr<trel::TypeIndex, index_deleter>;

// A database with its files in a temporary directory, its object store,
// its index host and client.
class index_fixture {
public:
    index_fixture() : index_fixture(std::make_unique<trel::testkit::db_dir>()) {}
    explicit index_fixture(std::unique_ptr<trel::testkit::db_dir> dir) : dirs(std::move(dir))
    {
        if (!trel::filepath(dirs->file("store.tsf")).exists())
            trel::DBStorageFile::create(dirs->dir());
        open();
    }
    ~index_fixture()
    {
        db.host = nullptr;
        host.reset();
        cache.reset();
    }
    void open()
    {
        cache = std::make_unique<trel::DBCache>(db, dirs->dir(), model, 1ULL << 31);
        host = std::make_unique<trel::StoreIndexHost>(*cache, dirs->dir(), client);
        db.host = host.get();
    }
    // Closes the store (the type indices stay with the test) and opens it again.
    void reopen()
    {
        db.host = nullptr;
        host.reset();
        cache.reset();
        open();
    }
    std::string file(const std::string& name) const { return dirs->file(name); }

    // A new type index of the class, known to upkeep.
    owned_index index_of(const std::string& type)
    {
        owned_index t(new trel::TypeIndex(trel::cls_id(type), *host));
        db.indices[type] = t.get();
        return t;
    }

    std::unique_ptr<trel::testkit::db_dir> dirs;
    index_db db;
    test_client client;
    trel::default_object_model model;
    std::unique_ptr<trel::DBCache> cache;
    std::unique_ptr<trel::StoreIndexHost> host;
};

// The record of an object as the client sends it.
template <class T>
std::string record_of(const T& object, std::uint64_t id, int version)
{
    std::ostringstream os;
    trel::srl_bin writer;
    writer.externalize_object(os, trel::obj_ref(&trel::cls_reg::get_cls<T>(), const_cast<T*>(&object)),
                              trel::object_meta(obj_id(id), trel::obj_version(version)));
    return os.str();
}

// One commit of the records (by ascending id).
inline void commit(trel::DBCache& cache, trel::DBSession& s, const std::map<std::uint64_t, std::string>& records)
{
    std::vector<std::uint64_t> ids;
    std::vector<std::string> bytes;
    for (const auto& [id, r] : records) {
        ids.push_back(id);
        bytes.push_back(r);
    }
    trel::testkit::commit_records(cache, s, ids, bytes);
}

// The values of `field` (of key type K) in the version's stored record.
template <class K>
std::vector<K> values_of(trel::IndexHost& host, const trel::txinfo& version, const trel::field_name& field)
{
    trel::srl_bin_node_class* s = host.find_serializer(version.location.srl);
    const trel::fix_record r = trel::fix_record_at(s, version.location.object(host.data()),
                                                   std::size_t(version.location.size.value()));
    const trel::fix_field_node f = trel::fix_find_field(*s, field);
    std::vector<K> out;
    trel::fix_extract<K>(*s, f, r.body, r.size, [&out](const K& k) { out.push_back(k); });
    return out;
}

// The (key, id) pairs of a field index over K, in index order.
template <class K>
std::vector<std::pair<K, obj_id>> pairs_in(const trel::FieldIndex& fi)
{
    auto* set = dynamic_cast<trel::FIxSet<K>*>(fi.set());
    std::vector<std::pair<K, obj_id>> out;
    if (!set || !set->tree())
        return out;
    for (auto it = set->tree()->begin(), e = set->tree()->end(); !(it == e); ++it)
        out.push_back(*it);
    return out;
}

inline std::set<obj_id> id_set(const trel::TypeIndex& t)
{
    return std::set<obj_id>(t.ids().begin(), t.ids().end());
}

} // namespace ixtest
