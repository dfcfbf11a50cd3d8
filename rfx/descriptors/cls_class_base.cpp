/*
 * Holds what a reflected class declares about its bases, members, version and version handlers,
 * and answers casts, lookups and the post-read walk from it. Declarations come first: add_base
 * fills two parallel lists plus a map by class id, and the casts then read these without changing
 * them. A cast between distant classes is made of single steps between a class and a direct base,
 * each done by the converter stored in the more derived of the two descriptors. The post-read walk
 * gets the bases and members from here as its next steps, and the same lists tell it whether
 * walking is worthwhile.
 */
#include "rfx/descriptors/cls_class_base.h"

#include <typeinfo>

#include "rfx/objects/object_model.h"
#include "rfx/objects/post_walk.h"
#include "rfx/descriptors/version_handler.h"

namespace trel {

namespace {

// Only a class descriptor answers is_class(); the cast then needs no
// run-time check (getting the concrete type of each message makes many).
const cls_class_base& as_class(const cls_base& c)
{
    if (!c.is_class())
        throw std::bad_cast();
    return static_cast<const cls_class_base&>(c);
}

} // namespace

cls_class_base::cls_class_base(const std::type_info& type, const cls_id& id)
    : cls_base(type, id), _handlers_by_version(1, nullptr)
{
}

cls_class_base::cls_class_base(const type_desc* description, const cls_id& id)
    : cls_base(description, id), _handlers_by_version(1, nullptr)
{
}

cls_class_base::cls_class_base(const cls_id& id) : cls_base(id), _handlers_by_version(1, nullptr) {}

// Converters are freed through the map, which holds each one once; _base_converters may repeat a
// pointer when a class id was declared twice. The base descriptors and version handlers are left
// alone.
cls_class_base::~cls_class_base()
{
    for (const mbr_base* m : _members)
        delete m;
    for (auto& [id, c] : _converters)
        delete c;
}

// Takes ownership of conv. Declaring B with c1 and then again with c2 leaves two entries for B,
// both using c2, and c1 is freed.
void cls_class_base::add_base(const cls_base& base, const base_converter_base* conv)
{
    auto [it, inserted] = _converters.try_emplace(base.clsid(), conv);
    if (!inserted) {
        // Every entry of that id now uses the new converter.
        for (std::size_t i = 0; i < _bases.size(); ++i)
            if (_base_converters[i] == it->second)
                _base_converters[i] = conv;
        // Freed only after the loop, which finds the entries to redirect by comparing with this
        // old pointer.
        delete it->second;
        it->second = conv;
    }
    _bases.push_back(&base);
    _base_converters.push_back(conv);
    // Comes after the lists have grown, so an answer worked out without this base carries an older
    // generation and is dropped.
    post_walk_changed();
}

const cls_class_base::base_converter_base* cls_class_base::converter(const cls_id& base) const
{
    auto it = _converters.find(base);
    return it == _converters.end() ? nullptr : it->second;
}

const cls_class_base::base_converter_base* cls_class_base::converter(const cls_base& base) const
{
    for (std::size_t i = 0; i < _bases.size(); ++i)
        if (_bases[i] == &base)
            return _base_converters[i];
    // Reached when base is another descriptor object than the declared one; an equal class id
    // still finds the converter.
    return converter(base.clsid());
}

const cls_base* cls_class_base::get_base(const cls_id& id) const
{
    for (const cls_base* b : _bases)
        if (b->clsid() == id)
            return b;
    return nullptr;
}

const mbr_base* cls_class_base::get_member(const mbr_id& name) const
{
    for (const mbr_base* m : _members)
        if (m->name() == name)
            return m;
    return nullptr;
}

void cls_class_base::set_version(cls_version v)
{
    _version = v;
    // Clears the slot for v, so a handler set for v before this call would be lost; hence
    // set_version comes first.
    set_version_handler(v, nullptr);
}

void cls_class_base::set_version_handler(cls_version v, const version_handler* h)
{
    const std::size_t at = v.value();
    if (_handlers_by_version.size() <= at)
        _handlers_by_version.resize(at + 1, nullptr);
    _handlers_by_version[at] = h;
}

void cls_class_base::set_version_handler(const srl_id& s, const version_handler* h) { _handlers_by_srlid[s] = h; }

const version_handler* cls_class_base::get_version_handler(cls_version v) const
{
    // With handlers at 2 and 5, data of version 2 gets the one at 2, version 3 gets the one at 5,
    // and version 6 gets null.
    for (std::size_t at = v.value(); at < _handlers_by_version.size(); ++at)
        if (_handlers_by_version[at])
            return _handlers_by_version[at];
    return nullptr;
}

const version_handler* cls_class_base::get_version_handler(const srl_id& s) const
{
    auto it = _handlers_by_srlid.find(s);
    return it == _handlers_by_srlid.end() ? nullptr : it->second;
}

const mbr_base* cls_class_base::get_member(cls_version v, const mbr_id& name) const
{
    if (const version_handler* h = get_version_handler(v))
        return get_member(h->get_mbr_mapping(name));
    // Without a covering handler the stored name is looked up unchanged.
    return get_member(name);
}

const void* cls_class_base::cast_up(const cls_base& base, const void* p) const
{
    const base_converter_base* c = converter(base);
    return c ? c->cast_up(p) : nullptr;
}

void* cls_class_base::cast_up(const cls_base& base, void* p) const
{
    const base_converter_base* c = converter(base);
    return c ? c->cast_up(p) : nullptr;
}

const void* cls_class_base::cast_down(const cls_base& derived, const void* p) const
{
    const cls_class_base& d = as_class(derived);
    // The converter belongs to the derived class, so it is asked for there, with this class as the
    // base.
    const base_converter_base* c = d.converter(*this);
    return c ? c->cast_down(p) : nullptr;
}

void* cls_class_base::cast_down(const cls_base& derived, void* p) const
{
    const cls_class_base& d = as_class(derived);
    const base_converter_base* c = d.converter(*this);
    return c ? c->cast_down(p) : nullptr;
}

namespace {

bool same_class(const cls_base& a, const cls_base& b) { return &a == &b || a.clsid() == b.clsid(); }

// P is const void* or void*, so one body serves both overloads. Direct bases are all compared
// before any is searched deeper, so a direct base wins over the same class reached through an
// earlier base. A null p gives null, the same result as an unrelated target.
template <class P>
P cast_up_walk(const cls_class_base& self, const cls_base& target, P p)
{
    if (same_class(target, self))
        return p;
    for (const cls_base* b : self.get_bases())
        if (same_class(*b, target))
            return self.cast_up(*b, p);
    for (const cls_base* b : self.get_bases())
        if (P r = b->cast_up_base(target, self.cast_up(*b, p)))
            return r;
    return nullptr;
}

template <class P>
P cast_down_walk(const cls_class_base& self, const cls_base& derived, P p)
{
    if (same_class(derived, self))
        return p;
    // Down one base at a time, through the first base that leads to self
    // (as search_up finds it), without building the path: every message's
    // concrete object is found this way.
    const cls_class_base& d = as_class(derived);
    for (const cls_base* b : d.get_bases()) {
        if (!b->is_class())
            continue;
        const auto& base = static_cast<const cls_class_base&>(*b);
        if (!base.derives_from(self))
            continue;
        // The recursion goes up to self first and converts on the way back. For D derived from C
        // derived from B, with p the B part, the inner call turns p into the C address and this
        // level turns that into the D address. A null from the inner call ends the cast; later
        // bases are not tried.
        const P part = cast_down_walk(self, base, p);
        return part ? base.cast_down(d, part) : nullptr;
    }
    return nullptr;
}

} // namespace

const void* cls_class_base::cast_up_base(const cls_base& target, const void* p) const
{
    return cast_up_walk(*this, target, p);
}

void* cls_class_base::cast_up_base(const cls_base& target, void* p) const { return cast_up_walk(*this, target, p); }

const void* cls_class_base::cast_down_base(const cls_base& derived, const void* p) const
{
    return cast_down_walk(*this, derived, p);
}

void* cls_class_base::cast_down_base(const cls_base& derived, void* p) const
{
    return cast_down_walk(*this, derived, p);
}

bool cls_class_base::search_up(const cls_base& target, converter_list& list) const
{
    if (same_class(target, *this))
        return true;
    for (std::size_t i = 0; i < _bases.size(); ++i) {
        const cls_base* b = _bases[i];
        if (!b->is_class())
            continue;
        const base_converter_base* c = _base_converters[i];
        if (!c)
            continue;
        if (static_cast<const cls_class_base*>(b)->search_up(target, list)) {
            // Added while returning from the target, so a branch that fails leaves list untouched.
            // For D over C over B with target B, the C-to-B converter is added first, then D-to-C;
            // casting up applies them from the back.
            list.push_back(c);
            return true;
        }
    }
    return false;
}

bool cls_class_base::derives_from(const cls_base& target) const
{
    if (same_class(target, *this))
        return true;
    for (std::size_t i = 0; i < _bases.size(); ++i)
        if (_base_converters[i] && _bases[i]->is_class() &&
            static_cast<const cls_class_base*>(_bases[i])->derives_from(target))
            return true;
    return false;
}

void cls_class_base::post_expand(post_walk& walk, void* p, std::vector<post_step>& next) const
{
    // Visits are told apart by address and class, so a base part at the same address as the whole
    // object is still walked.
    if (!walk.first_visit(p, *this))
        return;
    for (const cls_base* b : _bases)
        next.push_back({b, cast_up(*b, p), false});
    for (const mbr_base* m : _members)
        next.push_back({&m->get_cls(), m->get_ptr(p), false});
}

// Must name the types of everything post_expand appends: post_walk_needed searches these, and a
// hook behind an omitted type could be skipped.
void cls_class_base::post_walk_parts(std::vector<const cls_base*>& out) const
{
    out.insert(out.end(), _bases.begin(), _bases.end());
    for (const mbr_base* m : _members)
        out.push_back(&m->get_cls());
}

} // namespace trel
