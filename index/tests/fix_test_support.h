#pragma once
// Helpers of the field-index set tests: a set created and loaded in a
// temporary directory with its owning field index, records of reflected
// objects written by the real serializer into a data file that is then
// mapped, and the classes those records are made of.

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutput.h"
#include "platform/rmm_wunbuf_file.h"
#include "rfx/objects/ref.h"
#include "index/FIxSet.h"
#include "index/FIxSetFactory.h"
#include "index/FieldIndex.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"
#include "testing/temp_dir.h"
#include "trel/rfx.h"

namespace fixtest {

using trel::obj_id;

struct target {
    int n = 0;
    static void kmv_class_init(trel::cls<target>& c) { c.member(&target::n, "n"); }
    static inline trel::cls<target> kmv_class{"fixtest::target"};
};

// One member of every kind a field index meets.
struct item {
    int number = 0;
    double real = 0;
    std::string text;
    target* ptr = nullptr;
    std::vector<int> numbers;
    std::map<int, int> pairs;
    obj_id other;
    trel::ref<target> link;
    char letter = 0;
    long double big = 0;
    std::vector<std::string> words;
    bool flag = false;
    unsigned char byte = 0;
    static void kmv_class_init(trel::cls<item>& c)
    {
        c.member(&item::number, "number");
        c.member(&item::real, "real");
        c.member(&item::text, "text");
        c.member(&item::ptr, "ptr");
        c.member(&item::numbers, "numbers");
        c.member(&item::pairs, "pairs");
        c.member(&item::other, "other");
        c.member(&item::link, "link");
        c.member(&item::letter, "letter");
        c.member(&item::big, "big");
        c.member(&item::words, "words");
        c.member(&item::flag, "flag");
        c.member(&item::byte, "byte");
    }
    static inline trel::cls<item> kmv_class{"fixtest::item"};
};

// A number and a sequence of numbers, small records for bulk loads.
struct numbered {
    int number = 0;
    std::vector<int> numbers;
    static void kmv_class_init(trel::cls<numbered>& c)
    {
        c.member(&numbered::number, "number");
        c.member(&numbered::numbers, "numbers");
    }
    static inline trel::cls<numbered> kmv_class{"fixtest::numbered"};
};

// A later form of the class with the indexed number stored wider.
struct item_wide {
    long number = 0;
    static void kmv_class_init(trel::cls<item_wide>& c) { c.member(&item_wide::number, "number"); }
    static inline trel::cls<item_wide> kmv_class{"fixtest::item_wide"};
};

// Two members whose paths both end in "x".
struct pair_xy {
    int x = 0;
    int y = 0;
    static void kmv_class_init(trel::cls<pair_xy>& c)
    {
        c.member(&pair_xy::x, "x");
        c.member(&pair_xy::y, "y");
    }
    static inline trel::cls<pair_xy> kmv_class{"fixtest::pair_xy"};
};
struct twice {
    pair_xy a;
    pair_xy b;
    static void kmv_class_init(trel::cls<twice>& c)
    {
        c.member(&twice::a, "a");
        c.member(&twice::b, "b");
    }
    static inline trel::cls<twice> kmv_class{"fixtest::twice"};
};

// Ids for pointed objects by address, as the test assigns them.
class id_model : public trel::object_model {
public:
    obj_id objectid(const trel::obj_ref& r) override
    {
        auto it = ids.find(r.ptr());
        return it == ids.end() ? obj_id::null() : it->second;
    }
    bool post_intl(void*) override { return true; }
    std::map<const void*, obj_id> ids;
};

// The records of one test, appended to a data file and read through a map
// of the file, as the store keeps them.
class data_file {
public:
    struct location {
        std::uint64_t pos = 0;
        std::uint64_t size = 0;
    };

    explicit data_file(const std::string& path) : _path(path) {}

    template <class C>
    location append(const C& object, obj_id id, int version = 0)
    {
        std::ostringstream os;
        trel::srl_bin writer(model);
        writer.externalize_object(os, trel::obj_ref(&trel::cls_reg::get_cls<C>(), const_cast<C*>(&object)),
                                  trel::object_meta(id, trel::obj_version(version)));
        return append_bytes(os.str());
    }
    location append_bytes(const std::string& bytes)
    {
        location l{_bytes.size(), bytes.size()};
        _bytes += bytes;
        _map.reset();
        return l;
    }

    // The record at l through the map of the file, with the serializer of C.
    template <class C>
    trel::fix_record record(location l)
    {
        return trel::fix_record_at(serializer<C>(), base() + l.pos, l.size);
    }
    const char* base()
    {
        if (!_map) {
            {
                std::ofstream(_path, std::ios::binary | std::ios::trunc) << _bytes;
            }
            _map = std::make_unique<trel::rmm_wunbuf_file>(trel::filepath(_path));
        }
        return _map->base();
    }
    std::string& bytes() { return _bytes; }

    template <class C>
    static trel::srl_bin_node_class* serializer()
    {
        return trel::srl_bin_reg::instance().get_srl(trel::cls_reg::get_cls<C>());
    }

    id_model model;

private:
    std::string _path;
    std::string _bytes;
    std::unique_ptr<trel::rmm_wunbuf_file> _map;
};

// A field index over `field` and its set of key type K, created and loaded
// in a temporary directory.
template <class K>
struct loaded_set {
    explicit loaded_set(const char* field = "number", obj_id file_id = obj_id(0x0123456789abcdefULL))
        : owner(trel::fix_field_class_id<K>(), field)
    {
        set.field_index(&owner);
        set.create(folder(), file_id);
        set.load(folder());
    }
    trel::directory folder() const { return trel::directory(dir.path()); }
    std::string file() const { return dir / set.filename(); }

    trel::testkit::temp_dir dir;
    trel::FieldIndex owner;
    trel::FIxSet<K> set;
};

// The messages a log category writes while the object lives.
class log_capture : public trel::LogOutput {
public:
    explicit log_capture(trel::Log& log) : _log(log) { _log.add_output(this); }
    ~log_capture() override { _log.remove_output(this); }
    void output(const trel::LogEntry& e) override { lines.push_back(e.message()); }
    std::vector<std::string> lines;

private:
    trel::Log& _log;
};

// The set as the database keeps it: written with its members and read back.
// The field index read back with the set, if it had one, goes to read_owner.
template <class K>
std::unique_ptr<trel::FIxSet<K>> reread(const trel::FIxSet<K>& set, std::unique_ptr<trel::FieldIndex>& read_owner)
{
    std::stringstream io;
    trel::srl_bin s;
    s.externalize_graph(io, trel::cls_reg::get_cls<trel::FIxSet<K>>(), &set);
    void* out = nullptr;
    trel::srl_bin r;
    r.internalize_graph(io, trel::cls_reg::get_cls<trel::FIxSetBase>(), &out);
    auto* base = static_cast<trel::FIxSetBase*>(out);
    // The field index read with it is the test's to own; the set forgets it.
    read_owner.reset(base->field_index());
    base->field_index(nullptr);
    auto* typed = dynamic_cast<trel::FIxSet<K>*>(base);
    if (!typed)
        delete base;
    return std::unique_ptr<trel::FIxSet<K>>(typed);
}

// The pairs of a set in index order.
template <class K>
std::vector<std::pair<K, obj_id>> pairs_of(const trel::FIxSet<K>& set)
{
    std::vector<std::pair<K, obj_id>> out;
    for (auto it = set.tree()->begin(), e = set.tree()->end(); !(it == e); ++it)
        out.push_back(*it);
    return out;
}

// A query value.
template <class V>
trel::obj_ref ref_of(V& v)
{
    return trel::obj_ref(&trel::cls_reg::get_cls<V>(), &v);
}

// The ids appended by a lookup.
template <class F>
std::vector<obj_id> ids_of(F&& lookup)
{
    std::vector<obj_id> out;
    lookup(std::back_inserter(out));
    return out;
}

} // namespace fixtest
