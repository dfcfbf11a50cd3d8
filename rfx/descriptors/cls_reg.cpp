#include "rfx/descriptors/cls_reg.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "rfx/descriptors/cls_class_base.h"
#include "rfx/descriptors/version_handler.h"

namespace trel {

namespace {

struct registry {
    std::shared_mutex mutex;
    cls_reg::classes_ti_t ti;
    cls_reg::classes_id_t id{1024};
    cls_reg::classes_srl_id_t srl_id{1024};
    cls_reg::classes_cls_v_t cls_v{1024};
};

// Made by the first descriptor constructed and never destroyed, so that a
// lookup from a thread still running at exit finds it intact.
registry& reg()
{
    static registry* const r = new registry;
    return *r;
}

// What this thread holds of the registry. Building a descriptor while the
// registry is held exclusively may look up and register other descriptors;
// lookups while it is held for reading (a view being iterated) need no
// second shared lock, which the mutex does not allow.
thread_local bool held_exclusively = false;
thread_local unsigned shared_depth = 0;

// Counts the times the registry was held exclusively (and so may have
// changed): an answer remembered under an older count is not used.
std::atomic<std::uint64_t> generation{0};

bool enter_shared()
{
    const bool lock = !held_exclusively && shared_depth == 0;
    if (lock)
        reg().mutex.lock_shared();
    ++shared_depth;
    return lock;
}

void leave_shared(bool locked)
{
    --shared_depth;
    if (locked)
        reg().mutex.unlock_shared();
}

class shared_guard {
public:
    shared_guard() : _locked(enter_shared()) {}
    ~shared_guard() { leave_shared(_locked); }
    shared_guard(const shared_guard&) = delete;
    shared_guard& operator=(const shared_guard&) = delete;

private:
    bool _locked;
};

class exclusive_guard {
public:
    exclusive_guard() : _locked(!held_exclusively)
    {
        if (!_locked)
            return;
        // Waiting for the exclusive lock while holding a shared one would
        // never end.
        if (shared_depth > 0)
            throw std::logic_error("class registry: no descriptor can be registered while this thread "
                                   "holds a view of the registry");
        reg().mutex.lock();
        held_exclusively = true;
    }
    ~exclusive_guard()
    {
        if (_locked) {
            generation.fetch_add(1, std::memory_order_release);
            held_exclusively = false;
            reg().mutex.unlock();
        }
    }
    exclusive_guard(const exclusive_guard&) = delete;
    exclusive_guard& operator=(const exclusive_guard&) = delete;

private:
    bool _locked;
};

cls_id type_text(const std::type_info& type)
{
    const char* name = type.name();
    return cls_id(*name == '*' ? name + 1 : name);
}

} // namespace

void init() { cls_reg::priv_init(); }

bool cls_reg::enter_shared() { return trel::enter_shared(); }

void cls_reg::leave_shared(bool locked) { trel::leave_shared(locked); }

std::uint64_t cls_reg::remembering() noexcept
{
    // One above the count: never 0, which means "remember nothing".
    return held_exclusively ? 0 : generation.load(std::memory_order_acquire) + 1;
}

void cls_reg::unknown_type(const std::type_info& type) { throw exception_unknown_type(type_text(type)); }

void cls_reg::insert(cls_base* d)
{
    exclusive_guard g;
    registry& r = reg();
    if (!d->type()) {
        r.id[d->clsid()] = d;
        return;
    }
    const std::type_index t(*d->type());
    if (r.ti.contains(t))
        return;
    r.id[d->clsid()] = d;
    r.ti.emplace(t, d);
}

void cls_reg::remove(const cls_base* d)
{
    exclusive_guard g;
    registry& r = reg();
    if (auto it = r.id.find(d->clsid()); it != r.id.end() && it->second == d)
        r.id.erase(it);
    if (d->type())
        if (auto it = r.ti.find(std::type_index(*d->type())); it != r.ti.end() && it->second == d)
            r.ti.erase(it);
}

const cls_base* cls_reg::find(const std::type_info& type)
{
    // Every message written or read looks up the dynamic types of its
    // objects, and a type_index hashes and compares the type's whole name:
    // each thread remembers its recent answers by the address of the
    // type_info, for as long as the registry did not change.
    struct remembered {
        const std::type_info* type = nullptr;
        const cls_base* cls = nullptr;
        std::uint64_t seen = 0;
    };
    thread_local std::array<remembered, 256> recent;
    const std::uint64_t now = remembering();
    const std::uint64_t spread = std::uint64_t(reinterpret_cast<std::uintptr_t>(&type)) * 0x9e3779b97f4a7c15ULL;
    remembered& slot = recent[(spread >> 56) % recent.size()];
    if (now != 0 && slot.type == &type && slot.seen == now)
        return slot.cls;
    shared_guard g;
    const registry& r = reg();
    auto it = r.ti.find(std::type_index(type));
    const cls_base* found = it == r.ti.end() ? nullptr : it->second;
    // A descriptor being built under the exclusive hold is not remembered.
    // A type without one is: registering one changes the registry.
    if (now != 0)
        slot = {&type, found, now};
    return found;
}

const cls_base& cls_reg::get_cls(const std::type_info& type)
{
    if (const cls_base* d = find(type))
        return *d;
    unknown_type(type);
}

const cls_base& cls_reg::get_cls(const cls_id& id)
{
    {
        shared_guard g;
        const registry& r = reg();
        if (auto it = r.id.find(id); it != r.id.end())
            return *it->second;
    }
    throw exception_unknown_type(id);
}

const cls_base& cls_reg::get_cls(const cls_id& id, const cls_version& v, const srl_id& s)
{
    {
        shared_guard g;
        const registry& r = reg();
        if (auto it = r.srl_id.find(s); it != r.srl_id.end())
            return *it->second;
        if (auto it = r.cls_v.find(std::pair(id, v)); it != r.cls_v.end())
            return *it->second;
    }
    return get_cls(id);
}

const cls_base* cls_reg::create_on_lookup(const std::type_info& type, cls_base* (*make)())
{
    exclusive_guard g;
    if (const cls_base* d = find(type))
        return d;
    try {
        make();
    } catch (...) {
        // The descriptor registered itself and then failed to finish: forget
        // the entries of the destroyed object.
        registry& r = reg();
        if (auto it = r.ti.find(std::type_index(type)); it != r.ti.end()) {
            const cls_base* broken = it->second;
            r.ti.erase(it);
            std::erase_if(r.id, [broken](const auto& e) { return e.second == broken; });
        }
        throw;
    }
    return find(type);
}

cls_reg::view<cls_reg::classes_ti_t> cls_reg::get_classes_ti() { return view<classes_ti_t>(reg().ti); }
cls_reg::view<cls_reg::classes_id_t> cls_reg::get_classes_id() { return view<classes_id_t>(reg().id); }
cls_reg::view<cls_reg::classes_srl_id_t> cls_reg::get_classes_srl_id() { return view<classes_srl_id_t>(reg().srl_id); }
cls_reg::view<cls_reg::classes_cls_v_t> cls_reg::get_classes_cls_v() { return view<classes_cls_v_t>(reg().cls_v); }

namespace {

// Enters the stored (class id, version) pairs and the serializer ids of an
// initialised class descriptor. A stored class id declared for version v
// holds for the versions below it down to the next one declaring another.
void map_versions(cls_class_base& d)
{
    exclusive_guard g;
    registry& r = reg();
    const auto& by_version = d.get_version_handlers_by_version();
    cls_id name = d.clsid();
    for (std::size_t v = by_version.size(); v-- > 0;) {
        const version_handler* h = by_version[v];
        if (h && !h->stored_cls_id().empty())
            name = cls_id(h->stored_cls_id());
        const cls_version version(static_cast<unsigned int>(v));
        if (!r.cls_v.try_emplace(std::pair(name, version), &d).second)
            throw exception_multiple_versions_mapped(name, version);
    }
    for (const auto& [s, h] : d.get_version_handlers_by_srlid())
        r.srl_id.try_emplace(s, &d);
}

} // namespace

namespace {
std::atomic<bool> init_done{false};
} // namespace

bool cls_reg::initialised() noexcept { return init_done.load(std::memory_order_acquire); }

void cls_reg::priv_init()
{
    // Init functions may register further descriptors (typically ones made
    // on first lookup); each walk picks up what the previous one added.
    std::unordered_set<const cls_base*> done;
    for (;;) {
        std::vector<cls_base*> todo;
        {
            shared_guard g;
            for (const auto& [type, d] : reg().ti)
                if (!done.contains(d))
                    todo.push_back(d);
        }
        if (todo.empty()) {
            init_done.store(true, std::memory_order_release);
            return;
        }
        for (cls_base* d : todo) {
            d->init();
            if (auto* c = dynamic_cast<cls_class_base*>(d))
                map_versions(*c);
            done.insert(d);
        }
    }
}

} // namespace trel
