// Classes on the server. Whatever route a class reaches the database by
// (define(), a commit of its objects, objects reached only through pointers
// or owning pointers, a class known only as a base), the server records the
// same descriptions: the class under its own name, and each class it holds
// by value (alone, in containers or in fixed-size arrays) or derives from as
// a class of its own under its own name. A reader of the database (the
// shell, a backup) then finds every class the stored objects use.

#include <string>

#include "client/ODBClientIf.h"
#include "protocol/classes/CmdDefineClass.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "rfx/descriptors/cls_class_base.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_set.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

namespace {

// The library's own classes (the server's catalogue, the wire messages)
// are known to every program; no database records them.
bool library_class(const cls_id& id) { return id.text().starts_with("trel::"); }

// The compiled class registered under id, or null.
const cls_class_base* compiled_class(const cls_id& id)
{
    try {
        const cls_base& found = cls_reg::get_cls(id);
        return found.is_class() ? dynamic_cast<const cls_class_base*>(&found) : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

void ODBClientIf::define_one(const srl_bin_node_class* serializer, const CmdDefineClass& request)
{
    check_refused(*exchange(request), request);
    if (serializer)
        _defined.insert(serializer->id());
}

void ODBClientIf::define(const cls_class_base& cls)
{
    srl_bin_reg& reg = _srl.srl_reg();
    // The classes it uses go first, each with the descriptions of what it
    // uses in turn, as a define() of it would send them.
    const type_desc_set used = type_desc_class::create_type_desc_set_for_class(cls);
    for (const auto& [id, desc] : used) {
        if (id == cls.clsid() || library_class(id) || !dynamic_cast<const type_desc_class*>(desc))
            continue;
        const cls_class_base* part = compiled_class(id);
        if (!part)
            continue;
        const srl_bin_node_class* s = reg.get_srl(*part);
        if (s && _defined.contains(s->id()))
            continue;
        define_one(s, CmdDefineClass(session(), s, *part));
    }
    const srl_bin_node_class* s = reg.get_srl(cls);
    define_one(s, CmdDefineClass(session(), s, cls));
}

void ODBClientIf::define(const type_desc_class& cls, const type_desc_set& types)
{
    srl_bin_reg& reg = _srl.srl_reg();
    // The set describes every class the class uses: each is recorded under
    // its own name too.
    for (const auto& [id, desc] : types) {
        const auto* part = dynamic_cast<const type_desc_class*>(desc);
        if (!part || id == cls.id() || library_class(id))
            continue;
        const srl_bin_node_class* s = reg.get_srl(part, types);
        if (s && _defined.contains(s->id()))
            continue;
        define_one(s, CmdDefineClass(session(), s, types));
    }
    const srl_bin_node_class* s = reg.get_srl(&cls, types);
    define_one(s, CmdDefineClass(session(), s, types));
}

void ODBClientIf::define_classes_of(const CmdUpdateObjects& request)
{
    srl_bin_reg& reg = _srl.srl_reg();
    for (const srl_bin_node_class* s : request.record_serializers()) {
        if (!s || _defined.contains(s->id()) || library_class(s->class_id()))
            continue;
        const cls_class_base* compiled = compiled_class(s->class_id());
        if (compiled && reg.get_srl(*compiled) == s) {
            define(*compiled);
        } else if (const type_desc_set* set = reg.get_type_desc_set_for_srl(s->id());
                   set && set->find_class(s->class_id())) {
            define(*set->find_class(s->class_id()), *set);
        }
        // A serializer of neither kind is described by the server from its
        // tree; it is not asked about again.
        _defined.insert(s->id());
    }
}

} // namespace trel
