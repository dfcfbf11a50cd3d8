/*
 * Sends the serializer's calls down two routes. Work on live objects goes to the srl_bin_priv held
 * in _p, whose pointer queue, table of objects read and model carry over between calls until
 * reset. Work on stored records goes straight to srl_bin_stored and is handed nothing of this
 * instance, so a reset makes no difference to it.
 */
#include "srl/bin/srl_bin.h"

#include "srl/bin/srl_bin_priv.h"

namespace trel {

srl_bin::srl_bin() : _p(std::make_unique<srl_bin_priv>()) {}

srl_bin::srl_bin(object_model& model) : _p(std::make_unique<srl_bin_priv>(&model)) {}

srl_bin::srl_bin(object_model& model, srl_bin_reg& reg) : _p(std::make_unique<srl_bin_priv>(&model, &reg)) {}

// Defaulted here, not in the header, because unique_ptr needs the complete srl_bin_priv to delete
// it.
srl_bin::~srl_bin() = default;

void srl_bin::externalize_graph(std::ostream& os, const cls_base& cls, const void* obj)
{
    _p->externalize_graph(os, cls, obj);
}

// After false the stream is untouched, so the caller can pass the same object to
// externalize_graph.
bool srl_bin::externalize_alone(std::ostream& os, const cls_base& cls, const void* obj, const obj_id& id)
{
    return _p->externalize_alone(os, cls, obj, id);
}

void srl_bin::externalize_object(std::ostream& os, const cls_base& cls, const void* obj)
{
    _p->externalize_object(os, cls, obj);
}

void srl_bin::externalize_object(std::ostream& os, const obj_ref& object, const object_meta& meta)
{
    _p->externalize_object(os, object, meta);
}

void srl_bin::externalize_object(std::ostream& os, const internalized_instance& instance)
{
    _p->externalize_object(os, instance);
}

// Both numbers precede the records, so they must be known before the first one is written: two
// records of 100 bytes give count 2, total 200 and 220 bytes with the header.
void srl_bin::write_header(std::ostream& os, object_size count, object_size total)
{
    _p->write_header(os, count, total);
}

bool srl_bin::read_header(std::istream& is, object_size& count, object_size& total)
{
    return _p->read_header(is, count, total);
}

void srl_bin::internalize_graph(std::istream& is, const cls_base& expected, void** out)
{
    _p->internalize_graph(is, expected, out);
}

// The result tells who holds the object, not whether the read worked: false still means a finished
// read, and failures raise.
bool srl_bin::internalize_message(std::istream& is, const cls_base& expected, void** out)
{
    return _p->internalize_message(is, expected, out);
}

void srl_bin::internalize_object(std::istream& is, obj_ref& out, object_meta& meta)
{
    _p->internalize_object(is, out, meta);
}

void srl_bin::internalize_object(std::istream& is, internalized_instance& instance)
{
    _p->internalize_object(is, instance);
}

// An early stop is not reported, so the caller must compare the growth of out with count.
void srl_bin::internalize_instances(std::istream& is, std::size_t count, std::vector<internalized_instance>& out)
{
    _p->internalize_instances(is, count, out);
}

void srl_bin::internalize_objects(std::istream& is, std::vector<obj_id>::const_iterator ids_begin,
                                  std::vector<obj_id>::const_iterator ids_end, const cls_base* cls, void** out)
{
    _p->internalize_objects(is, ids_begin, ids_end, cls, out);
}

// This and the other two [[noreturn]] calls rely on srl_bin_priv to throw; returning would be
// undefined behaviour. A handler for std::exception does not catch the text thrown.
void srl_bin::internalize_object(std::istream& is, const cls_base& expected, void** out)
{
    _p->internalize_object(is, expected, out);
}

void srl_bin::internalize_object(std::istream& is, const cls_base*& cls, void*& out)
{
    _p->internalize_object(is, cls, out);
}

void srl_bin::internalize_end(obj_ref& ref) { _p->internalize_end(ref); }

bool srl_bin::throw_on_unresolved() const { return _p->throw_on_unresolved(); }

void srl_bin::throw_on_unresolved(bool on) { _p->throw_on_unresolved(on); }

// Appends behind what the vector already holds.
void srl_bin::get_int_queue(std::back_insert_iterator<std::vector<std::pair<obj_id, void**>>> out) const
{
    _p->get_int_queue(out);
}

srl_bin_reg& srl_bin::srl_reg() { return _p->srl_reg(); }

// This reaches a model given to the constructor too, so anything sharing that model is affected.
void srl_bin::reset() { _p->reset(); }

object_model& srl_bin::model() { return _p->model(); }

void srl_bin::write_serialized_object(std::ostream& os, const srl_obj_ref& record)
{
    srl_bin_stored::write_serialized_object(os, record);
}

bool srl_bin::read_serialized_object(std::istream& is, srl_obj_ref& holder, object_meta& meta)
{
    return srl_bin_stored::read_serialized_object(is, holder, meta);
}

// The ids go last here, by address; the overload above leaves them out.
bool srl_bin::read_serialized_object(std::istream& is, srl_obj_ref& holder, std::vector<obj_id>& ids,
                                     object_meta& meta)
{
    return srl_bin_stored::read_serialized_object(is, holder, meta, &ids);
}

// The referred ids lie between head and body: three of them put the body at 96 + 24 = 120.
void srl_bin::read_meta_data(unsigned long pos, unsigned long length, reader read,
                             fixed_vector<obj_id, unsigned long>* referred, object_meta& meta)
{
    srl_bin_stored::read_meta_data(pos, length, read, referred, meta);
}

void srl_bin::copy_object(unsigned long src_pos, reader read, unsigned long dst_pos, writer write,
                          fixed_vector<obj_id, unsigned long>* referred, object_meta& meta, bool stop_after_referrals)
{
    srl_bin_stored::copy_object(src_pos, read, dst_pos, write, referred, meta, stop_after_referrals);
}

} // namespace trel
