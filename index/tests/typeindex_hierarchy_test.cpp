// Type indices over a class hierarchy with many committed objects: every
// ancestor holds exactly the ids of its class and subclasses, the field
// indices exactly their pairs, through commits, deletes and restarts.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "catalogue/index_options.h"
#include "rfx/descriptors/cls_pointer.h"
#include "rfx/descriptors/cls_stdvector.h"
#include "index/tests/index_test_support.h"

namespace ixtest {

// The index objects the database stores, as one graph.
struct index_state {
    std::vector<trel::TypeIndex*> indices;
    static void kmv_class_init(trel::cls<index_state>& c) { c.member(&index_state::indices, "indices"); }
    static inline trel::cls<index_state> kmv_class{"ixtest::index_state"};
};

} // namespace ixtest

namespace {

using namespace ixtest;
using trel::FieldIndex;
using trel::TypeIndex;
using trel::testkit::log_capture;
using trel::testkit::session_in;

enum class kind { a, b, c, m, d };

kind kind_of(std::uint64_t id) { return kind(id % 5); }
int a_of(std::uint64_t id) { return int(id % 997); }
int b_of(std::uint64_t id) { return int(id % 991) - 400; }
int m_of(std::uint64_t id) { return int(id % 983) * 3; }

std::string hierarchy_record(std::uint64_t id)
{
    switch (kind_of(id)) {
    case kind::a: {
        A x;
        x.a = a_of(id);
        return record_of(x, id, 0);
    }
    case kind::b: {
        B x;
        x.a = a_of(id);
        x.b = b_of(id);
        return record_of(x, id, 0);
    }
    case kind::c: {
        C x;
        x.a = a_of(id);
        x.b = b_of(id);
        x.c = 7;
        return record_of(x, id, 0);
    }
    case kind::m: {
        M x;
        x.m = m_of(id);
        return record_of(x, id, 0);
    }
    case kind::d: {
        D x;
        x.a = a_of(id);
        x.b = b_of(id);
        x.m = m_of(id);
        return record_of(x, id, 0);
    }
    }
    return {};
}

// The type indices of the hierarchy, linked as the database links them from
// the class descriptions: D has two bases, so Root is reached from D twice.
struct hierarchy {
    hierarchy() = default;
    explicit hierarchy(index_fixture& f)
        : root(f.index_of("ixtest::Root")), a(f.index_of("ixtest::A")), b(f.index_of("ixtest::B")),
          c(f.index_of("ixtest::C")), m(f.index_of("ixtest::M")), d(f.index_of("ixtest::D"))
    {
        a->parent(root.get());
        b->parent(a.get());
        c->parent(b.get());
        m->parent(root.get());
        d->parent(b.get());
        d->parent(m.get());
        for (TypeIndex* t : all())
            t->post_internalize(*f.host);
    }
    std::vector<TypeIndex*> all() const { return {root.get(), a.get(), b.get(), c.get(), m.get(), d.get()}; }

    owned_index root, a, b, c, m, d;
};

// Which classes each index answers for.
bool in_index(const std::string& index, kind k)
{
    if (index == "ixtest::Root")
        return true;
    if (index == "ixtest::A")
        return k != kind::m;
    if (index == "ixtest::B")
        return k == kind::b || k == kind::c || k == kind::d;
    if (index == "ixtest::C")
        return k == kind::c;
    if (index == "ixtest::M")
        return k == kind::m || k == kind::d;
    return k == kind::d;
}

void commit_range(index_fixture& f, trel::DBSession& s, std::uint64_t first, std::uint64_t last)
{
    for (std::uint64_t from = first; from <= last; from += 1000) {
        std::map<std::uint64_t, std::string> records;
        for (std::uint64_t id = from; id < from + 1000 && id <= last; ++id)
            records[id] = hierarchy_record(id);
        commit(*f.cache, s, records);
    }
}

// Checks every index and field index against the objects that are stored.
void expect_exact(const hierarchy& h, const std::function<bool(std::uint64_t)>& stored, std::uint64_t last)
{
    for (TypeIndex* t : h.all()) {
        SCOPED_TRACE(t->clsid().text());
        std::set<obj_id> expected;
        for (std::uint64_t id = 1; id <= last; ++id)
            if (stored(id) && in_index(t->clsid().text(), kind_of(id)))
                expected.insert(obj_id(id));
        EXPECT_EQ(t->ids().size(), expected.size());
        EXPECT_TRUE(id_set(*t) == expected);
        // The ascending copy follows every change.
        EXPECT_TRUE(t->sorted_ids() == std::vector<obj_id>(expected.begin(), expected.end()));
    }
    struct field_case {
        TypeIndex* index;
        const char* key;
        std::function<int(std::uint64_t)> value;
    };
    const field_case fields[] = {
        {h.a.get(), "ixtest::A::a", a_of},
        {h.b.get(), "ixtest::B::b", b_of},
        {h.m.get(), "ixtest::M::m", m_of},
    };
    for (const field_case& fc : fields) {
        SCOPED_TRACE(fc.key);
        FieldIndex* fi = fc.index->field_index(fc.key);
        ASSERT_NE(fi, nullptr);
        std::vector<std::pair<int, obj_id>> expected;
        for (std::uint64_t id = 1; id <= last; ++id)
            if (stored(id) && in_index(fc.index->clsid().text(), kind_of(id)))
                expected.emplace_back(fc.value(id), obj_id(id));
        std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) {
            return x.first != y.first ? x.first < y.first : x.second.value() < y.second.value();
        });
        // Equal as sequences: nothing missing, nothing twice.
        EXPECT_TRUE(pairs_in<int>(*fi) == expected);
        EXPECT_EQ(fi->size(), expected.size());
    }
}

TEST(TypeIndexHierarchy, HundredThousandObjectsInEveryAncestorOnceAndOutAgain)
{
    constexpr std::uint64_t total = 100'000;
    index_fixture f;
    hierarchy h(f);
    session_in s(f.cache);
    commit_range(f, s.s, 1, total / 2);
    // Half the objects are in when the field indices are built; the rest
    // reach them by upkeep.
    const auto defaults = trel::index_options::default_field_index_options();
    ASSERT_NE(h.a->create_field_index(s.s, "a", defaults), nullptr);
    ASSERT_NE(h.b->create_field_index(s.s, "b", defaults), nullptr);
    ASSERT_NE(h.m->create_field_index(s.s, "m", defaults), nullptr);
    expect_exact(h, [](std::uint64_t id) { return id <= total / 2; }, total);
    commit_range(f, s.s, total / 2 + 1, total);
    EXPECT_EQ(f.db.failures.load(), 0);
    expect_exact(h, [](std::uint64_t) { return true; }, total);

    // Every third object goes, a thousand per delete.
    std::vector<std::uint64_t> gone;
    for (std::uint64_t id = 3; id <= total; id += 3) {
        gone.push_back(id);
        if (gone.size() == 1000) {
            trel::testkit::erase_ids(*f.cache, s.s, gone);
            gone.clear();
        }
    }
    if (!gone.empty())
        trel::testkit::erase_ids(*f.cache, s.s, gone);
    EXPECT_EQ(f.db.failures.load(), 0);
    expect_exact(h, [](std::uint64_t id) { return id % 3 != 0; }, total);
}

// A field index can hold objects its type index does not (after a restart,
// one built later than the type index state read back): a delete takes
// their pairs out of the field indices of the class and of every ancestor
// all the same.
TEST(TypeIndexHierarchy, ADeleteTakesThePairsOutOfFieldIndicesWhoseTypeIndexLacksTheObject)
{
    index_fixture f;
    hierarchy h(f);
    session_in s(f.cache);
    commit_range(f, s.s, 1, 10);
    const auto defaults = trel::index_options::default_field_index_options();
    ASSERT_NE(h.a->create_field_index(s.s, "a", defaults), nullptr);
    ASSERT_NE(h.b->create_field_index(s.s, "b", defaults), nullptr);
    ASSERT_NE(h.m->create_field_index(s.s, "m", defaults), nullptr);
    // Objects of B, C and D (ids 11, 12, 14) stored while upkeep knows
    // none of their indices, their pairs then put into the field indices
    // of A, B and M alone.
    {
        std::map<std::string, TypeIndex*> known;
        for (const char* type : {"ixtest::B", "ixtest::C", "ixtest::D"})
            known[type] = f.db.indices.extract(type).mapped();
        commit_range(f, s.s, 11, 14);
        f.db.indices.merge(known);
    }
    const std::vector<obj_id> later{obj_id(11), obj_id(12), obj_id(14)};
    {
        trel::index_upkeep_lock lock({h.a.get(), h.b.get(), h.m.get()});
        for (trel::object_tx_details* e : f.cache->read_oi(s.s, later)) {
            trel::srl_bin_node_class* srl = f.host->find_serializer(e->newest()->location.srl);
            for (TypeIndex* t : {h.a.get(), h.b.get(), h.m.get()})
                if (in_index(t->clsid().text(), kind_of(e->id.value())))
                    for (const auto& [key, fi] : t->field_indices())
                        fi->insert(srl, e);
        }
    }
    for (TypeIndex* t : {h.b.get(), h.c.get(), h.d.get()})
        for (const obj_id& id : later)
            ASSERT_FALSE(t->ids().contains(id));
    std::size_t in_a = 0;
    for (std::uint64_t id = 1; id <= 10; ++id)
        in_a += in_index("ixtest::A", kind_of(id)) ? 1 : 0;
    ASSERT_EQ(h.a->field_index("a")->size(), in_a + later.size());

    trel::testkit::erase_ids(*f.cache, s.s, {11, 12, 14});
    EXPECT_EQ(f.db.failures.load(), 0);
    // Object 13 (of M) went in by upkeep and stays.
    expect_exact(h, [](std::uint64_t id) { return id <= 10 || id == 13; }, 14);
}

// The database's clean stop: every index saved, then the index objects stored.
std::string save_indices(index_fixture& f, const hierarchy& h)
{
    std::lock_guard l(f.host->catalogue_mutex());
    for (TypeIndex* t : h.all())
        t->pre_commit(*f.host);
    index_state state{h.all()};
    std::stringstream out;
    trel::srl_bin().externalize_graph(out, trel::cls_reg::get_cls<index_state>(), &state);
    return out.str();
}

// The index objects read back, each type index owning what it refers to.
struct loaded_indices {
    explicit loaded_indices(const std::string& bytes)
    {
        std::stringstream in(bytes);
        void* out = nullptr;
        trel::srl_bin().internalize_graph(in, trel::cls_reg::get_cls<index_state>(), &out);
        state.reset(static_cast<index_state*>(out));
    }
    ~loaded_indices()
    {
        for (TypeIndex* t : state->indices)
            index_deleter()(t);
    }
    TypeIndex* operator[](const std::string& type) const
    {
        for (TypeIndex* t : state->indices)
            if (t->clsid().text() == type)
                return t;
        return nullptr;
    }
    std::unique_ptr<index_state> state;
};

void drop(hierarchy& h) { h = hierarchy{}; }

TEST(TypeIndexRestart, CleanStopReopensEveryIndexWithoutRebuild)
{
    index_fixture f;
    std::string saved;
    std::set<obj_id> a_ids;
    std::vector<std::pair<int, obj_id>> a_pairs;
    {
        hierarchy h(f);
        session_in s(f.cache);
        // No object of M or D ever: their indices are trusted all the same.
        std::map<std::uint64_t, std::string> records;
        for (std::uint64_t id = 1; id <= 2000; ++id)
            if (kind_of(id) != kind::m && kind_of(id) != kind::d)
                records[id] = hierarchy_record(id);
        commit(*f.cache, s.s, records);
        ASSERT_NE(h.a->create_field_index(s.s, "a", trel::index_options::default_field_index_options()), nullptr);
        saved = save_indices(f, h);
        a_ids = id_set(*h.a);
        a_pairs = pairs_in<int>(*h.a->field_index("a"));
    }
    f.reopen();
    log_capture log;
    loaded_indices loaded(saved);
    ASSERT_EQ(loaded.state->indices.size(), 6u);
    for (TypeIndex* t : loaded.state->indices) {
        SCOPED_TRACE(t->clsid().text());
        t->post_internalize(*f.host);
        EXPECT_TRUE(t->good());
        EXPECT_FALSE(t->modified());
    }
    for (const std::string& m : log.messages)
        EXPECT_EQ(m.find("rebuild"), std::string::npos) << m;
    EXPECT_EQ(id_set(*loaded["ixtest::A"]), a_ids);
    EXPECT_TRUE(loaded["ixtest::M"]->ids().empty());
    EXPECT_EQ(loaded["ixtest::C"]->parents(), (std::set<TypeIndex*>{loaded["ixtest::B"]}));
    FieldIndex* fi = loaded["ixtest::A"]->field_index("a");
    ASSERT_NE(fi, nullptr);
    EXPECT_TRUE(fi->usable());
    EXPECT_EQ(fi->type_index(), loaded["ixtest::A"]);
    EXPECT_EQ(pairs_in<int>(*fi), a_pairs);
    EXPECT_EQ(loaded["ixtest::A"]->srl_ids().size(), 3u);
}

TEST(TypeIndexRestart, AfterAnUncleanStopStaleFilesAreNotTrustedAndTheRestCatchesUp)
{
    index_fixture f;
    std::string saved;
    std::uint64_t saved_at = 0;
    {
        hierarchy h(f);
        session_in s(f.cache);
        commit_range(f, s.s, 1, 3000);
        ASSERT_NE(h.m->create_field_index(s.s, "m", trel::index_options::default_field_index_options()), nullptr);
        saved = save_indices(f, h);
        saved_at = f.cache->snapshot_txid();
        // More transactions after the save, then the process ends without
        // saving again: new objects, changed ones, deleted ones.
        commit_range(f, s.s, 3001, 3500);
        std::map<std::uint64_t, std::string> changed;
        for (std::uint64_t id = 5; id <= 50; id += 5) {
            A x;
            x.a = -1;
            changed[id] = record_of(x, id, 1);
        }
        commit(*f.cache, s.s, changed);
        trel::testkit::erase_ids(*f.cache, s.s, {1, 2, 3, 4});
        // The field index's set is written back as it goes away: after the save.
        drop(h);
    }
    f.reopen();
    loaded_indices loaded(saved);
    for (TypeIndex* t : loaded.state->indices)
        t->post_internalize(*f.host);
    // The index whose field index file changed after the save is not trusted.
    EXPECT_FALSE(loaded["ixtest::M"]->good());
    EXPECT_EQ(loaded["ixtest::M"]->field_index("m")->status().code(), trel::index_status::failed);
    // The others hold the saved state; the transactions after it are taken in again.
    hierarchy h;
    h.root.reset(loaded["ixtest::Root"]);
    h.a.reset(loaded["ixtest::A"]);
    h.b.reset(loaded["ixtest::B"]);
    h.c.reset(loaded["ixtest::C"]);
    h.m.reset(loaded["ixtest::M"]);
    h.d.reset(loaded["ixtest::D"]);
    loaded.state->indices.clear();
    for (TypeIndex* t : h.all())
        f.db.indices[t->clsid().text()] = t;
    EXPECT_TRUE(h.a->good());
    EXPECT_EQ(h.a->ids().size(), 2400u);
    session_in s(f.cache);
    const std::vector<obj_id> changed = f.cache->ids_changed_after(s.s, saved_at);
    EXPECT_EQ(changed.size(), 500u + 10u + 4u);
    const std::vector<trel::object_tx_details*> entries = f.cache->read_oi(s.s, changed);
    f.db.update_indices(0, entries);
    f.db.indices_erase(0, entries);
    // M's index is cleared and rebuilt from every stored object, as the
    // database does for an index that is not good.
    h.m->clear(*f.host);
    std::vector<obj_id> all;
    f.cache->all_objids(std::back_inserter(all));
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    const std::vector<trel::object_tx_details*> every = f.cache->read_oi(s.s, all);
    std::vector<trel::object_tx_details*> of_m;
    for (trel::object_tx_details* e : every) {
        const trel::txinfo* v = e->newest();
        const auto* srl = v ? f.host->find_serializer(v->location.srl) : nullptr;
        if (v && !v->location.deleted() && srl &&
            (srl->class_id().text() == "ixtest::M" || srl->class_id().text() == "ixtest::D"))
            of_m.push_back(e);
    }
    {
        trel::index_upkeep_lock lock({h.m.get()});
        for (trel::object_tx_details* e : of_m)
            h.m->insert(f.host->find_serializer(e->newest()->location.srl), e);
    }
    EXPECT_EQ(f.db.failures.load(), 0);
    // Root, A, B, C and D have caught up; M is rebuilt.
    for (TypeIndex* t : h.all()) {
        SCOPED_TRACE(t->clsid().text());
        std::set<obj_id> expected;
        for (std::uint64_t id = 5; id <= 3500; ++id)
            if (in_index(t->clsid().text(), kind_of(id)))
                expected.insert(obj_id(id));
        EXPECT_TRUE(id_set(*t) == expected);
    }
    std::vector<std::pair<int, obj_id>> m_pairs;
    for (std::uint64_t id = 5; id <= 3500; ++id)
        if (in_index("ixtest::M", kind_of(id)))
            m_pairs.emplace_back(m_of(id), obj_id(id));
    std::sort(m_pairs.begin(), m_pairs.end());
    EXPECT_EQ(pairs_in<int>(*h.m->field_index("m")), m_pairs);
    drop(h);
}

} // namespace
