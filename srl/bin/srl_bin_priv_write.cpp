// Writing: library headers, prepared records, graphs and single records.

#include <algorithm>
#include <list>
#include <set>

#include "rfx/ext_node_class.h"
#include "rfx/internalized_instance.h"
#include "rfx/object_model.h"
#include "srl/bin/object_record.h"
#include "srl/bin/srl_bin_node_class.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/object_meta.h"
#include "srl/srl_exceptions.h"

namespace trel {

void srl_bin_priv::write_header(std::ostream& os, object_size count, object_size total)
{
    object_library_header h;
    h._object_count = count;
    h._total_size = total;
    _srl_library_header->write(*this, os, &h);
}

bool srl_bin_priv::read_header(std::istream& is, object_size& count, object_size& total)
{
    object_library_header h(0);
    const std::int64_t limit = _read_limit;
    _read_limit = library_header_size;
    bool whole = true;
    try {
        _srl_library_header->read(*this, is, &h);
    } catch (const exception_read_failed&) {
        // A header cut short is no library, whatever its first bytes say.
        whole = false;
    }
    _read_limit = limit;
    count = h._object_count;
    total = h._total_size;
    return whole && h.is_library();
}

void srl_bin_priv::prep_object_content(object_content& c, const object_meta& meta, object_size body_size) const
{
    const object_size id_block = _srl_header_id->storage_size(&c._header_id);
    const object_size header = _srl_header->storage_size(&c._header);
    const object_size referrals = _srl_referrals->storage_size(&c._referrals);
    const object_size footer = _srl_footer->storage_size(&c._footer);
    c._header._srl_id = c._srl->id();
    c._header._object_id = meta.id();
    c._header._object_version = meta.version();
    c._header_id._header_size = header;
    c._header_id._total_size = id_block + header + referrals + body_size + footer;
    const object_size ix_referred = id_block + header;
    const object_size ix_object = ix_referred + referrals;
    c._header._ix_referred_objects = ix_referred.value();
    c._header._ix_object = ix_object.value();
    c._header._ix_crc = (ix_object + body_size).value();
}

void srl_bin_priv::pre_ext(object_content& c, const obj_ref& object, const object_meta& meta)
{
    c._object = object;
    c._instance = nullptr;
    c._srl = _reg->get_srl(*object.cls());
    std::set<obj_ref>& targets = c._referrals._targets;
    targets.clear();
    srl_bin_node::ptr_inserter into(targets, targets.begin());
    const object_size body = c._srl->pre_ext(*this, into, object.ptr());
    std::vector<obj_id>& ids = c._referrals._referred_objectids;
    ids.clear();
    for (const obj_ref& t : targets)
        ids.push_back(_model->objectid(t));
    prep_object_content(c, meta, body);
}

void srl_bin_priv::pre_ext(object_content& c, const internalized_instance& instance)
{
    if (!instance.node())
        throw exception_error_creating_externalizing_node_tree();
    c._object = obj_ref();
    c._instance = &instance;
    c._srl = _reg->get_srl(const_cast<ext_node_object*>(instance.node()));
    std::vector<obj_id>& ids = c._referrals._referred_objectids;
    ids.clear();
    srl_bin_node::id_inserter into(ids);
    const object_size body = c._srl->pre_ext_nodes(into, instance);
    std::sort(ids.begin(), ids.end(), [](const obj_id& a, const obj_id& b) { return a.value() < b.value(); });
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    prep_object_content(c, object_meta(instance.id(), instance.version()), body);
}

void srl_bin_priv::write(std::ostream& os, const object_content& c)
{
    _srl_header_id->write(*this, os, &c._header_id);
    _srl_header->write(*this, os, &c._header);
    _srl_referrals->write(*this, os, &c._referrals);
    if (c._instance)
        c._srl->write_ext_node(*this, os, *c._instance);
    else
        c._srl->write(*this, os, c._object.ptr());
    _srl_footer->write(*this, os, &c._footer);
}

void srl_bin_priv::externalize_graph(std::ostream& os, const cls_base& cls, const void* obj)
{
    // Both ordered by address: objects are taken lowest address first.
    std::set<obj_ref> waiting;
    std::set<obj_ref> done;
    if (obj) {
        const cls_base& concrete = cls.get_concrete_type(obj);
        waiting.insert(obj_ref(concrete, const_cast<void*>(cls.cast_down_base(concrete, obj))));
    }
    // Records keep their addresses while more are prepared.
    std::list<object_content> records;
    object_size count;
    object_size total;
    while (!waiting.empty()) {
        const obj_ref entry = *waiting.begin();
        waiting.erase(waiting.begin());
        const obj_ref ref = entry.get_concrete_ref();
        if (!done.insert(ref).second || !ref.ptr())
            continue;
        const object_meta* meta = _model->do_externalize(ref);
        if (!meta)
            continue;
        object_content& c = records.emplace_back();
        pre_ext(c, ref, *meta);
        count += 1;
        total += c._header_id._total_size;
        waiting.insert(c._referrals._targets.begin(), c._referrals._targets.end());
    }
    write_header(os, count, total);
    for (const object_content& c : records)
        write(os, c);
}

void srl_bin_priv::externalize_object(std::ostream& os, const cls_base& cls, const void* obj)
{
    if (!obj)
        return;
    const cls_base& concrete = cls.get_concrete_type(obj);
    const obj_ref ref(concrete, const_cast<void*>(cls.cast_down_base(concrete, obj)));
    const object_meta* meta = _model->do_externalize(ref);
    if (!meta)
        return;
    object_content c;
    pre_ext(c, ref, *meta);
    write(os, c);
}

void srl_bin_priv::externalize_object(std::ostream& os, const obj_ref& object, const object_meta& meta)
{
    object_content c;
    pre_ext(c, object, meta);
    write(os, c);
}

void srl_bin_priv::externalize_object(std::ostream& os, const internalized_instance& instance)
{
    object_content c;
    pre_ext(c, instance);
    write(os, c);
}

} // namespace trel
