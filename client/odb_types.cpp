// Classes and streams of the programming interface: defining classes, the
// type descriptions of the process-wide registry, and objects written to and
// read from streams through the odb's model.

#include <istream>
#include <ostream>
#include <stdexcept>

#include "client/odb.h"
#include "error/server_exceptions.h"
#include "rfx/types/class_desc_versions.h"
#include "rfx/types/type_desc_class.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/xml/srl_xml.h"

namespace trel {

// Both overloads go to this odb's own model, while register_serializer and find_type below work on
// the registry that the whole process shares.
void odb::define(const cls_class_base& cls) { _model->define(cls); }

void odb::define(const type_desc_class& cls, const type_desc_set& types) { _model->define(cls, types); }

srl_bin_node_class* odb::register_serializer(const cls_base& cls) { return srl_bin_reg::instance().get_srl(cls); }

srl_bin_reg& odb::serializers() { return srl_bin_reg::instance(); }

const type_desc* odb::find_type(const cls_id& id) const
{
    return srl_bin_reg::instance().get_type_desc_set().find(id);
}

void odb::load_types() { load_types_p(); }

// Rebuilds the registry's types from what the model reads, one pass per class and recorded
// version. The result has a pair for each version that got a serializer; a class with three
// versions, one of them lacking its description, gives two pairs and one entry in unreadable. The
// caller may pass null for unreadable, and such versions are then skipped silently.
std::vector<std::pair<cls_id, srl_id>> odb::load_types_p(std::vector<cls_id>* unreadable)
{
    std::vector<ClassDescVersions> classes;
    _model->get_desc(classes);
    srl_bin_reg& reg = srl_bin_reg::instance();
    // The registry is shared by the process, so this clear reaches beyond this odb; the two
    // members cleared next are its own.
    reg.clear_types();
    _db_types.clear();
    _recorded_last.clear();
    std::vector<std::pair<cls_id, srl_id>> loaded;
    for (const ClassDescVersions& c : classes)
        for (const auto& [srl, set] : c) {
            // The current version is the one whose set holds the very description object that
            // current() points to, compared by address and not by content. Without the first test,
            // a class with no current description would match a set that lacks the class, null
            // against null.
            if (c.current() && set.find_class(c.clsid()) == c.current())
                _recorded_last[c.clsid()] = srl;
            reg.add_type_desc_set_for_srl(c.clsid(), srl, type_desc_set(set));
            // The set passed above was a temporary, so the description is looked up again in the
            // set the registry holds, and the serializer is built from that one.
            const type_desc_set* kept = reg.get_type_desc_set_for_srl(srl);
            const type_desc_class* desc = kept ? kept->find_class(c.clsid()) : nullptr;
            // A version without a description of its class has nothing to
            // build a serializer from.
            if (!desc) {
                if (unreadable)
                    unreadable->push_back(c.clsid());
                continue;
            }
            // Called for its effect on the registry; the returned serializer is not needed here.
            reg.get_srl(desc, *kept);
            loaded.emplace_back(c.clsid(), srl);
            _db_types.emplace(srl, c.clsid());
        }
    return loaded;
}

// The registry's type descriptions.

odb::type_iterator::type_iterator(type_desc_set::const_iterator position)
    : _position(std::make_unique<type_desc_set::const_iterator>(position))
{
}

// The position is held through a unique_ptr, so a copy gets its own, and advancing one iterator
// leaves the other where it was.
odb::type_iterator::type_iterator(const type_iterator& o)
    : _position(o._position ? std::make_unique<type_desc_set::const_iterator>(*o._position) : nullptr)
{
}

odb::type_iterator& odb::type_iterator::operator=(const type_iterator& o)
{
    if (this != &o)
        _position = o._position ? std::make_unique<type_desc_set::const_iterator>(*o._position) : nullptr;
    return *this;
}

odb::type_iterator::~type_iterator() = default;

const type_desc* odb::type_iterator::operator*() const { return (*_position)->second; }

odb::type_iterator& odb::type_iterator::operator++()
{
    ++*_position;
    return *this;
}

// Two iterators without a position are equal, and one without differs from one with. Otherwise the
// positions themselves are compared, so both must come from the same set.
bool odb::type_iterator::operator!=(const type_iterator& o) const
{
    if (!_position || !o._position)
        return static_cast<bool>(_position) != static_cast<bool>(o._position);
    return *_position != *o._position;
}

// load_types clears and refills the registry, so do not keep an iterator across it.
odb::type_iterator odb::types_begin() const
{
    return type_iterator(srl_bin_reg::instance().get_type_desc_set().begin());
}

odb::type_iterator odb::types_end() const { return type_iterator(srl_bin_reg::instance().get_type_desc_set().end()); }

std::pair<odb::type_iterator, odb::type_iterator> odb::rt_types() const { return {types_begin(), types_end()}; }

// Streams.

namespace {

// Checks the reference before its class is dereferenced; the stream functions below all rely on
// it, except from_bin, which only throws.
const cls_base& class_of(const obj_ref& r)
{
    if (!r.cls())
        throw std::invalid_argument("an object reference without a class");
    return *r.cls();
}

} // namespace

void odb::to_bin(std::ostream& out, obj_ref object)
{
    srl_bin writer(*_model);
    writer.externalize_object(out, class_of(object), object.ptr());
}

void odb::graph_to_bin(std::ostream& out, obj_ref object)
{
    srl_bin writer(*_model);
    writer.externalize_graph(out, class_of(object), object.ptr());
    writer.reset();
}

// On entry target supplies only the expected class; its object pointer is not read. It is assigned
// last, so a read that throws leaves it as it was.
void odb::graph_from_bin(std::istream& in, obj_ref& target)
{
    const cls_base& expected = class_of(target);
    srl_bin reader(*_model);
    void* read = nullptr;
    reader.internalize_graph(in, expected, &read);
    reader.reset();
    target = obj_ref(&expected, read);
}

void odb::from_bin(std::istream&, obj_ref&)
{
    // The binary reader reads whole libraries or records into run-time
    // instances, not one record into a compiled object.
    throw exception_not_yet_implemented("from_bin");
}

void odb::to_xml(std::ostream& out, obj_ref object)
{
    srl_xml writer(*_model);
    writer.externalize_object(out, class_of(object), object.ptr());
}

void odb::from_xml(std::istream& in, obj_ref& target)
{
    const cls_base& expected = class_of(target);
    srl_xml reader(*_model);
    void* read = nullptr;
    reader.internalize_object(in, expected, &read);
    obj_ref result(&expected, read);
    // The reader finishes on a local reference first, so target changes only once this step has
    // succeeded too.
    reader.internalize_end(result);
    target = result;
}

void odb::graph_to_xml(std::ostream& out, obj_ref object)
{
    srl_xml writer(*_model);
    writer.externalize_graph(out, class_of(object), object.ptr());
}

void odb::graph_from_xml(std::istream& in, obj_ref& target)
{
    const cls_base& expected = class_of(target);
    srl_xml reader(*_model);
    void* read = nullptr;
    reader.internalize_graph(in, expected, &read);
    target = obj_ref(&expected, read);
}

} // namespace trel
