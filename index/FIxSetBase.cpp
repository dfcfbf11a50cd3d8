/*
 * Gives the base of the typed index sets its neutral behaviour: upkeep does nothing, lookups put
 * out no ids, counts are zero and good() answers false, until a derived set overrides them. What
 * the typed sets share is done here: the reflected link to their field index, the handing over of
 * changed objects, and the naming of the field in a refusal.
 */
#include "index/FIxSetBase.h"

#include <typeinfo>

#include "error/server_exceptions.h"
#include "rfx/descriptors/cls_pointer.h"
#include "rfx/descriptors/cls_stdmap.h"
#include "index/FieldIndex.h"
#include "srl/bin/nodes/srl_bin_node_class.h"

namespace trel {

cls<FIxSetBase> FIxSetBase::kmv_class{"trel::FIxSetBase"};

void FIxSetBase::kmv_class_init(cls<FIxSetBase>& c)
{
    // The typed sets reflect their own members after these two.
    c.member(&FIxSetBase::_field_index, "_field_index");
    c.member(&FIxSetBase::_nodes, "_nodes");
}

FIxSetBase::~FIxSetBase() = default;

void FIxSetBase::create(const directory&, const obj_id&) {}
void FIxSetBase::load(const directory&) {}
void FIxSetBase::flush() {}
void FIxSetBase::clear() {}
bool FIxSetBase::good() const { return false; }
FieldIndex* FIxSetBase::field_index() const { return _field_index; }

void FIxSetBase::insert(const char*, srl_bin_node_class*, const object_tx_details*, bool) {}
void FIxSetBase::bulk_load(const directory&, unsigned long, feeder) {}
void FIxSetBase::erase(const object_tx_details*) {}

FIxIterator FIxSetBase::begin() const { return {}; }
FIxIterator FIxSetBase::end() const { return {}; }
std::uint64_t FIxSetBase::size() const { return 0; }
std::string FIxSetBase::filename() const { return {}; }
FIxIterator FIxSetBase::lower_bound(const obj_ref&) const { return {}; }
FIxIterator FIxSetBase::upper_bound(const obj_ref&) const { return {}; }
void FIxSetBase::copy_ptr(const FIxIterator&, const FIxIterator&, id_output) const {}
void FIxSetBase::know_records(const char*, srl_bin_node_class*) {}

void FIxSetBase::erase_ids(const std::vector<obj_id>&) {}

void FIxSetBase::string_match(const obj_ref&, id_output) const {}
void FIxSetBase::in(id_iterator, id_iterator, id_output) const {}
void FIxSetBase::not_in(id_iterator, id_iterator, id_output) const {}
void FIxSetBase::set_contains(const SequenceTypePriv&, id_output) const {}

std::uint64_t FIxSetBase::block_size() const { return 0; }
std::uint64_t FIxSetBase::block_entry_count() const { return 0; }
std::uint64_t FIxSetBase::block_count() const { return 0; }
std::uint64_t FIxSetBase::cache_used() const { return 0; }
std::uint64_t FIxSetBase::cache_capacity() const { return 0; }
void FIxSetBase::cache_capacity(std::uint64_t) {}

void FIxSetBase::mark_updated(const std::function<void(const obj_ref&)>& updated) const
{
    // An unchanged set hands over nothing, so repeated calls cost no writes.
    if (!_updated)
        return;
    updated(obj_ref(&cls_reg::get_cls<FieldIndex>(), _field_index));
    // The set under its own class, so that a typed set is written with its typed members.
    updated(obj_ref(&cls_reg::get_cls(typeid(*this)), const_cast<FIxSetBase*>(this)));
    // Cleared only after both calls have returned: if one throws, the set stays marked and the
    // next call hands over both objects again.
    _updated = false;
}

const field_name& FIxSetBase::indexed_field() const
{
    return _field_index ? _field_index->fieldname() : field_name::undefined;
}

// Never returns: each path throws, either the refusal as it came or a new one with the same reason
// and the indexed field's class and member.
void FIxSetBase::refuse_named(const incompatible_type_for_field_index& refusal) const
{
    if (!refusal.member().empty() || indexed_field().empty())
        throw refusal;
    // The indexed path is the class id, "::" and the member path (whose
    // components "." joins).
    const std::string& path = indexed_field().text();
    // The last "::" is the one to split at, as the class id may hold others:
    // "trel::Person::address.city" splits at 12 into "trel::Person" and "address.city".
    const auto at = path.rfind("::");
    // Without a separator the whole path stands as the member, under a default class id.
    if (at == std::string::npos)
        throw incompatible_type_for_field_index(cls_id(), path, refusal.reason());
    throw incompatible_type_for_field_index(cls_id(path.substr(0, at)), path.substr(at + 2), refusal.reason());
}

const cls_id& FIxSetBase::indexed_type() const
{
    // Static because the result is a reference and must outlive the call.
    static const cls_id none;
    return _field_index ? _field_index->fieldtype() : none;
}

} // namespace trel
