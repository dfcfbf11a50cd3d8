// Bulk loads of field-index sets: the tree they build holds exactly what
// inserting the objects one by one gives, the runs lie in the run file as
// laid out, and a load that fails leaves a valid empty tree.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "index/FIxMergeSort.h"
#include "btree/tests/btree_test_support.h"
#include "index/tests/fix_test_support.h"

namespace fixtest {
namespace {

using namespace trel;
using entry = std::pair<int, obj_id>;

// Objects of class numbered whose records come from a few distinct ones:
// object i has the id ids[i] and the record of value values[i].
struct population {
    explicit population(const std::string& path) : data(path) {}

    void add_records(int distinct, const std::function<void(numbered&, int)>& fill)
    {
        for (int v = 0; v < distinct; ++v) {
            numbered n;
            fill(n, v);
            where.push_back(data.append(n, obj_id(v + 1)));
        }
    }
    void add_objects(std::uint64_t count, std::uint64_t seed)
    {
        std::mt19937_64 rng(seed);
        for (std::uint64_t i = 0; i < count; ++i) {
            ids.push_back(obj_id((rng() >> 8) + 1));
            values.push_back(int(rng() % where.size()));
        }
    }
    fix_object object(std::size_t i)
    {
        if (records.size() != where.size()) {
            records.clear();
            for (const auto& l : where)
                records.push_back(data.record<numbered>(l));
        }
        return {ids[i], records[std::size_t(values[i])]};
    }

    // Hands out the objects from `from` on, at most `limit` in all, n per call.
    fix_object_feeder feeder(std::uint64_t limit = ~0ULL, std::size_t* calls = nullptr)
    {
        return [this, limit, calls, next = std::size_t(0)](std::vector<fix_object>& out, unsigned long n) mutable {
            if (calls)
                ++*calls;
            std::size_t k = 0;
            for (; k < n && next < ids.size() && next < limit; ++k)
                out.push_back(object(next++));
            return k;
        };
    }

    data_file data;
    std::vector<data_file::location> where;
    std::vector<fix_record> records;
    std::vector<obj_id> ids;
    std::vector<int> values;
};

template <class Tree>
void expect_valid(Tree& tree)
{
    EXPECT_EQ(btree_test::check_structure(tree, nullptr, false), "");
}

// Every object's values inserted one by one into a second set.
std::vector<entry> one_by_one(population& p, const char* field)
{
    loaded_set<int> s(field, obj_id(2));
    for (std::size_t i = 0; i < p.ids.size(); ++i)
        s.set.insert_record(p.ids[i], p.object(i).record, nullptr, false);
    return pairs_of(s.set);
}

TEST(FIxSetBulk, TreeEqualsInsertsOneByOne)
{
    struct row {
        const char* what;
        const char* field;
        std::uint64_t objects;
        int distinct;
        std::function<void(numbered&, int)> fill;
    };
    auto single = [](numbered& n, int v) { n.number = v; };
    auto sequences = [](numbered& n, int v) { n.numbers.assign(std::size_t(v % 4), v); };
    const row rows[] = {
        {"150 objects", "number", 150, 150, single},
        {"169 objects", "number", 169, 169, single},
        {"many equal keys", "number", 3000, 3, single},
        {"sequences of 0 to 3 values", "numbers", 2000, 50, sequences},
        {"30,000 objects", "number", 30000, 1000, single},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        loaded_set<int> s(r.field);
        population p(s.dir / "store.tsf");
        p.add_records(r.distinct, r.fill);
        p.add_objects(r.objects, r.objects);
        std::size_t calls = 0;
        log_capture info(Log::info);
        s.set.updated(false);
        s.set.bulk_load_records(s.folder(), r.objects, p.feeder(~0ULL, &calls));
        const std::vector<std::string> lines = info.lines;
        EXPECT_TRUE(s.set.good());
        EXPECT_TRUE(s.set.updated());
        EXPECT_FALSE(std::filesystem::exists(s.dir / "0123456789abcdef.sort_area"));
        const std::vector<entry> got = pairs_of(s.set);
        EXPECT_EQ(got, one_by_one(p, r.field));
        EXPECT_EQ(s.set.size(), got.size());
        expect_valid(*s.set.tree());
        ASSERT_EQ(lines.size(), calls + 2); // begin, one line per call that delivered, complete
        EXPECT_EQ(lines.front(), fmt::format("Field index trel::sint32 bulk loading {} begin", r.objects));
        EXPECT_EQ(lines.back(),
                  fmt::format("Field index trel::sint32 bulk loading complete: {} objects of {} inserted, {} "
                              "total entries. ",
                              r.objects, r.objects, got.size()));
        // The built tree takes further changes and is written and read back whole.
        s.set.flush();
        std::unique_ptr<FieldIndex> unused;
        auto again = reread(s.set, unused);
        again->field_index(&s.owner);
        again->load(s.folder());
        EXPECT_TRUE(again->good());
        EXPECT_EQ(pairs_of(*again), got);
    }
}

TEST(FIxSetBulk, ShapeOfSmallTrees)
{
    for (int n : {150, 168, 169}) {
        loaded_set<int> s;
        population p(s.dir / "store.tsf");
        p.add_records(n, [](numbered& x, int v) { x.number = v; });
        p.add_objects(std::uint64_t(n), 1);
        s.set.bulk_load_records(s.folder(), std::uint64_t(n), p.feeder());
        auto& t = *s.set.tree();
        const auto root = t.read_record(t.root_block());
        if (n <= 168) {
            EXPECT_TRUE(root.leaf());
            EXPECT_EQ(root.count, std::uint64_t(n));
            EXPECT_EQ(t.block_count(), 2u); // the cleared root and the new one
        } else {
            // The first leaf's last pair moved up between the two leaves.
            const auto left = t.read_record(root.children[0]);
            const auto right = t.read_record(root.children[1]);
            EXPECT_EQ(root.count, 1u);
            EXPECT_EQ(left.count, 167u);
            EXPECT_EQ(right.count, 1u);
            EXPECT_TRUE(cmpkv<int>()(left.items[166], root.items[0]));
            EXPECT_TRUE(cmpkv<int>()(root.items[0], right.items[0]));
        }
    }
}

TEST(FIxSetBulk, LoadsWithoutEntries)
{
    struct row {
        const char* what;
        std::uint64_t count;
        std::uint64_t deliver;
        std::function<void(numbered&, int)> fill;
        std::uint64_t entries;
    };
    const row rows[] = {
        {"no objects", 0, 0, [](numbered&, int) {}, 0},
        {"feeder delivers nothing", 10, 0, [](numbered&, int) {}, 0},
        {"only empty sequences", 10, 10, [](numbered&, int) {}, 0},
        {"feeder delivers fewer than announced", 100, 60, [](numbered& n, int) { n.numbers = {1}; }, 60},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        loaded_set<int> s("numbers");
        population p(s.dir / "store.tsf");
        p.add_records(1, r.fill);
        p.add_objects(r.deliver, 3);
        log_capture info(Log::info);
        s.set.bulk_load_records(s.folder(), r.count, p.feeder());
        EXPECT_EQ(s.set.size(), r.entries);
        EXPECT_TRUE(s.set.good());
        expect_valid(*s.set.tree());
        EXPECT_FALSE(std::filesystem::exists(s.dir / "0123456789abcdef.sort_area"));
        EXPECT_EQ(info.lines.back(),
                  fmt::format("Field index trel::sint32 bulk loading complete: {} objects of {} inserted, {} total "
                              "entries. ",
                              r.deliver, r.count, r.entries));
        s.set.flush();
    }
}

TEST(FIxSetBulk, FailedLoadsLeaveAValidEmptyTree)
{
    // An object whose map holds entries cannot be indexed.
    loaded_set<int> s("pairs");
    data_file data(s.dir / "store.tsf");
    item good, bad;
    bad.pairs = {{1, 1}};
    auto lg = data.append(good, obj_id(1));
    auto lb = data.append(bad, obj_id(2));
    std::vector<fix_object> objects{{obj_id(1), data.record<item>(lg)}, {obj_id(2), data.record<item>(lb)}};
    auto feed = [&](std::vector<fix_object>& out, unsigned long) {
        out = objects;
        return objects.size();
    };
    EXPECT_THROW(s.set.bulk_load_records(s.folder(), 2, feed), incompatible_type_for_field_index);
    EXPECT_FALSE(s.set.good());
    EXPECT_EQ(s.set.size(), 0u);
    expect_valid(*s.set.tree());
    EXPECT_TRUE(std::filesystem::exists(s.dir / "0123456789abcdef.sort_area"));

    // A feeder that fails, and an object without a serializer.
    for (auto bad_feed : std::vector<fix_object_feeder>{
             [](std::vector<fix_object>&, unsigned long) -> unsigned long { throw std::runtime_error("feeder"); },
             [&](std::vector<fix_object>& out, unsigned long) -> unsigned long {
                 out.push_back({obj_id(3), fix_record{nullptr, objects[0].record.body, objects[0].record.size}});
                 return 1;
             }}) {
        s.set.clear();
        EXPECT_ANY_THROW(s.set.bulk_load_records(s.folder(), 1, bad_feed));
        EXPECT_EQ(s.set.size(), 0u);
        expect_valid(*s.set.tree());
    }
    // Cleared, the set loads again.
    s.set.clear();
    objects.pop_back();
    s.set.bulk_load_records(s.folder(), 1, feed);
    EXPECT_TRUE(s.set.good());
    EXPECT_EQ(s.set.size(), 0u); // an empty map gives no entry
    EXPECT_FALSE(std::filesystem::exists(s.dir / "0123456789abcdef.sort_area"));
}

// Writes beyond a file-size limit fail like writes to a full disk.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes)
    {
        _old_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &_old);
        rlimit l = _old;
        l.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~file_size_limit()
    {
        ::setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _old_handler);
    }

private:
    rlimit _old{};
    void (*_old_handler)(int);
};

TEST(FIxSetBulk, RunFileWriteFailureIsReported)
{
    loaded_set<int> s;
    population p(s.dir / "store.tsf");
    p.add_records(100, [](numbered& n, int v) { n.number = v; });
    p.add_objects(1'500'000, 5);
    {
        file_size_limit limit(1'000'000);
        EXPECT_THROW(s.set.bulk_load_records(s.folder(), p.ids.size(), p.feeder()), exception_fix_run_file);
    }
    EXPECT_FALSE(s.set.good());
    EXPECT_EQ(s.set.size(), 0u);
    expect_valid(*s.set.tree());
}

// Two and a half million entries: three runs in the run file, a tree equal
// to inserting every entry one by one. The first load is cut short by a
// file-size limit that the runs fit but the tree does not.
TEST(FIxSetBulk, TwoAndAHalfMillionEntries)
{
    const std::uint64_t n = 2'500'000;
    loaded_set<int> s;
    population p(s.dir / "store.tsf");
    p.add_records(10'000, [](numbered& x, int v) { x.number = v - 5000; });
    p.add_objects(n, 11);
    const std::string runs = s.dir / "0123456789abcdef.sort_area";
    {
        file_size_limit limit(45'000'000);
        EXPECT_THROW(s.set.bulk_load_records(s.folder(), n, p.feeder()), exception_btree_write_failed);
    }
    EXPECT_FALSE(s.set.good());
    EXPECT_EQ(s.set.size(), 0u);
    expect_valid(*s.set.tree());
    // The runs as they were written: 1,000,000, 1,000,000 and 500,000 sorted entries.
    ASSERT_EQ(std::filesystem::file_size(runs), n * sizeof(entry));
    {
        std::vector<entry> file(n);
        std::ifstream(runs, std::ios::binary).read(reinterpret_cast<char*>(file.data()), std::streamsize(n * sizeof(entry)));
        const std::size_t starts[] = {0, 1'000'000, 2'000'000, n};
        for (int r = 0; r < 3; ++r)
            EXPECT_TRUE(std::is_sorted(file.begin() + starts[r], file.begin() + starts[r + 1], cmpkv<int>())) << r;
        EXPECT_FALSE(std::is_sorted(file.begin(), file.end(), cmpkv<int>()));
    }

    s.set.clear();
    std::size_t calls = 0;
    log_capture info(Log::info);
    s.set.bulk_load_records(s.folder(), n, p.feeder(~0ULL, &calls));
    EXPECT_TRUE(s.set.good());
    EXPECT_FALSE(std::filesystem::exists(runs));
    EXPECT_EQ(calls, 3u);
    EXPECT_EQ(info.lines.size(), 5u); // begin, one line per feeder call, complete
    EXPECT_EQ(s.set.size(), n);

    loaded_set<int> incremental("number", obj_id(2));
    incremental.set.cache_capacity(20'000); // the whole tree: inserts need no evictions
    for (std::size_t i = 0; i < n; ++i)
        incremental.set.tree()->insert({p.values[i] - 5000, p.ids[i]});
    auto a = s.set.tree()->begin(), ae = s.set.tree()->end();
    auto b = incremental.set.tree()->begin(), be = incremental.set.tree()->end();
    std::uint64_t same = 0;
    for (; !(a == ae) && !(b == be) && *a == *b; ++a, ++b)
        ++same;
    EXPECT_EQ(same, n);
    EXPECT_TRUE(a == ae && b == be);
    expect_valid(*s.set.tree());
}

} // namespace
} // namespace fixtest

namespace fixtest {
namespace {

// Bottom-up builds straight from counted pairs, over the sizes where levels
// are added and the grouping of a level changes.
TEST(FIxSetBulk, BottomUpBuildShapes)
{
    using tree = btree_test::int_tree;
    for (std::uint64_t count : {1ULL, 167ULL, 168ULL, 169ULL, 336ULL, 337ULL, 168ULL * 168, 168ULL * 168 + 1,
                                169ULL * 168 * 168 + 5, 5'000'000ULL}) {
        SCOPED_TRACE(count);
        testkit::temp_dir dir;
        unbuffered_file f(filepath(dir / "t.fix"));
        tree t(f, [] {});
        t.init_root();
        std::uint64_t next = 0;
        t.build_sorted(count, [&](tree::value_type* out, std::uint64_t n) {
            for (std::uint64_t i = 0; i < n; ++i, ++next)
                out[i] = {int(next / 3), obj_id(next + 1)};
        });
        btree_test::shape sh;
        EXPECT_EQ(btree_test::check_structure(t, &sh, false), "");
        EXPECT_EQ(sh.pairs, count);
        EXPECT_EQ(t.size(), count);
        std::uint64_t seen = 0;
        for (auto it = t.begin(), e = t.end(); !(it == e); ++it, ++seen)
            if (it->second != obj_id(seen + 1))
                break;
        EXPECT_EQ(seen, count);
    }
}

} // namespace
} // namespace fixtest
