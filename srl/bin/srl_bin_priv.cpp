#include "srl/bin/srl_bin_priv.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "rfx/cls_base.h"
#include "rfx/internalized_instance.h"
#include "rfx/object_model.h"
#include "rfx/version_handler.h"
#include "srl/bin/object_record.h"
#include "srl/bin/srl_bin_node_class.h"
#include "srl/bin/srl_bin_node_map.h"
#include "srl/bin/srl_bin_node_primitive.h"
#include "srl/bin/srl_bin_node_ptr.h"
#include "srl/bin/srl_bin_node_ref.h"
#include "srl/bin/srl_bin_node_sequence.h"
#include "srl/bin/srl_bin_node_string.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/srl_exceptions.h"

namespace trel {

srl_bin_priv::srl_bin_priv(object_model* model, srl_bin_reg* reg)
    : _reg(reg ? reg : &srl_bin_reg::instance()), _model(model ? model : &_default_model)
{
    _srl_library_header = _reg->get_srl(object_library_header::kmv_class);
    _srl_header_id = _reg->get_srl(object_header_id::kmv_class);
    _srl_header = _reg->get_srl(object_header::kmv_class);
    _srl_referrals = _reg->get_srl(object_referrals::kmv_class);
    _srl_footer = _reg->get_srl(object_footer::kmv_class);
    // Serializer trees travel as objects of these classes.
    _reg->get_srl(srl_bin_node_class::kmv_class);
    _reg->get_srl(srl_bin_node_primitive::kmv_class);
    _reg->get_srl(srl_bin_node_ptr::kmv_class);
    _reg->get_srl(srl_bin_node_ref::kmv_class);
    _reg->get_srl(srl_bin_node_string<std::wstring>::kmv_class);
    _reg->get_srl(srl_bin_node_string<std::string>::kmv_class);
    _reg->get_srl(srl_bin_node_sequence::kmv_class);
    _reg->get_srl(srl_bin_node_map::kmv_class);
}

srl_bin_priv::~srl_bin_priv() = default;

void srl_bin_priv::read(std::istream& is, void* to, std::uint64_t n)
{
    if (n > std::uint64_t(_read_limit))
        throw exception_read_failed("read of " + std::to_string(n) + " bytes runs past the end of the record (" +
                                    std::to_string(_read_limit) + " left)");
    if (n == 0)
        return;
    is.read(static_cast<char*>(to), std::streamsize(n));
    if (!is)
        throw exception_read_failed("stream ended inside a value of " + std::to_string(n) + " bytes");
    _read_limit -= std::int64_t(n);
}

void srl_bin_priv::skip(std::istream& is, std::uint64_t n)
{
    char buffer[4096];
    while (n > 0) {
        const std::uint64_t chunk = std::min<std::uint64_t>(n, sizeof buffer);
        read(is, buffer, chunk);
        n -= chunk;
    }
}

std::uint64_t srl_bin_priv::read_count(std::istream& is, std::uint64_t min_item_size)
{
    std::uint64_t count = 0;
    read(is, &count, sizeof count);
    if (count > max_items(std::uint64_t(_read_limit), min_item_size))
        throw exception_read_failed("item count " + std::to_string(count) + " exceeds what the record holds (" +
                                    std::to_string(_read_limit) + " bytes left)");
    return count;
}

void srl_bin_priv::queue_int_ptr(const obj_id& id, const cls_base& expected, void** field)
{
    _int_queue.push_back({id, &expected, field});
    _named.emplace(id, &expected);
}

void srl_bin_priv::get_int_queue(std::back_insert_iterator<std::vector<std::pair<obj_id, void**>>> out) const
{
    for (const int_queued& q : _int_queue)
        *out++ = {q.id, q.field};
}

void srl_bin_priv::add_object_read(const obj_id& id, const obj_ref& object) { _objects_read[id] = object; }

void srl_bin_priv::resolve_int_ptrs()
{
    for (const int_queued& q : _int_queue) {
        obj_ref found;
        if (auto it = _objects_read.find(q.id); it != _objects_read.end())
            found = it->second;
        else
            found = _model->find(q.id);
        if (q.cls->is_objref()) {
            // The field is an obj_ref: it takes the object as found.
            auto* ref = reinterpret_cast<obj_ref*>(q.field);
            if (found.ptr())
                *ref = found;
            else if (_throw_on_unresolved)
                throw exception_unresolved_pointer(*q.cls, q.id);
            else
                *ref = obj_ref();
            continue;
        }
        void* target = nullptr;
        if (found.ptr() && found.cls())
            target = found.cls()->cast_up_base(*q.cls, found.ptr());
        else if (_throw_on_unresolved)
            throw exception_unresolved_pointer(*q.cls, q.id);
        // The field is a pointer of some class type; write its bytes so as
        // not to access it through a void*.
        std::memcpy(q.field, &target, sizeof target);
    }
}

void srl_bin_priv::add_int_post_hook(std::unique_ptr<int_post_hook> hook) { _hooks.push_back(std::move(hook)); }

void srl_bin_priv::run_int_post_hooks()
{
    // Hooks added while running are run in the same pass.
    for (std::size_t i = 0; i < _hooks.size(); ++i) {
        // A hook that failed in an earlier pass left its slot empty.
        std::unique_ptr<int_post_hook> hook = std::move(_hooks[i]);
        if (hook)
            hook->execute();
    }
    _hooks.clear();
}

void srl_bin_priv::reset()
{
    _int_queue.clear();
    _objects_read.clear();
    _hooks.clear();
    _old_versions.clear();
    _made.clear();
    _ids_read.clear();
    _named.clear();
    _read_limit = default_read_limit;
    _model->reset();
}

} // namespace trel
