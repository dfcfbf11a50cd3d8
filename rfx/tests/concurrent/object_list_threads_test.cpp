// Connection threads share the process-wide object list and write through
// default object models at the same time.

#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <thread>
#include <vector>

#include "rfx/objects/object_meta.h"
#include "trel/rfx.h"

namespace rfx_test {
namespace {

struct session {
    virtual ~session() = default;
    int n = 0;
    static void kmv_class_init(trel::cls<session>& c) { c.member(&session::n, "n"); }
    static inline trel::cls<session> kmv_class{"rfx_test::session"};
};

constexpr int list_threads = 8;
constexpr int rounds = 300;

trel::obj_ref ref_of(session& s) { return trel::obj_ref(session::kmv_class, &s); }

// Each thread records its own objects in the shared list, binds references
// without a model to them, updates and frees them; the ids and cached
// pointers each thread sees must be its own.
TEST(object_list_threads, the_process_wide_list_serves_many_threads)
{
    auto& list = trel::object_list::instance();
    const std::size_t before = list.size();
    std::barrier start(list_threads);
    std::vector<int> faults(list_threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < list_threads; ++t) {
        pool.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < rounds; ++i) {
                auto owned = std::make_unique<session>();
                session* s = owned.get();
                const trel::obj_id id = trel::objectid(ref_of(*s));
                if (list.object(id).ptr() != s)
                    ++faults[t];
                // References without a model list themselves in the shared
                // list; copies too.
                trel::ref<session> r{id};
                r.object_id(trel::obj_id(id.value() ^ 1));
                r.object_id(id);
                trel::ref<session> copy(r);
                trel::ref_base::update(id, ref_of(*s));
                if (r.ptr_n() != s || copy.ptr_n() != s)
                    ++faults[t];
                if (i % 2) {
                    // Freed through the list: the object goes, the references
                    // forget it.
                    copy.free();
                    owned.release();
                    if (r.ptr_n() != nullptr || list.object_info(id) != nullptr)
                        ++faults[t];
                } else {
                    list.remove(ref_of(*s));
                }
            }
        });
    }
    for (auto& th : pool)
        th.join();
    for (int t = 0; t < list_threads; ++t)
        EXPECT_EQ(faults[t], 0) << "thread " << t;
    EXPECT_EQ(list.size(), before);
}

// Each thread writing through default models gets its own header record, so
// the id a writer reads back is the one of its own object.
TEST(object_list_threads, default_models_write_on_several_threads)
{
    std::barrier start(list_threads);
    std::vector<int> faults(list_threads);
    std::vector<const trel::object_meta*> records(list_threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < list_threads; ++t) {
        pool.emplace_back([&, t] {
            trel::default_object_model m;
            std::vector<session> objects(rounds);
            start.arrive_and_wait();
            for (auto& s : objects) {
                const trel::object_meta* meta = m.do_externalize(ref_of(s));
                records[t] = meta;
                if (meta->id() != m.objectid(ref_of(s)))
                    ++faults[t];
            }
            for (auto& s : objects)
                trel::object_list::instance().remove(ref_of(s));
        });
    }
    for (auto& th : pool)
        th.join();
    for (int t = 0; t < list_threads; ++t) {
        EXPECT_EQ(faults[t], 0) << "thread " << t;
        for (int u = 0; u < t; ++u)
            EXPECT_NE(records[t], records[u]);
    }
}

} // namespace
} // namespace rfx_test
