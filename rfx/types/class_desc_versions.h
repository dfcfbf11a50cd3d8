#pragma once
// The description of every version of one class that clients have defined:
// a type-description set per serializer id, and the class description of the
// version defined last. A database keeps one per class and sends copies.

#include <memory>
#include <unordered_map>

#include "rfx/descriptors/cls_id.h"
#include "rfx/srl_id.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_set.h"

namespace trel {

class ClassDescVersions {
public:
    using version_map = std::unordered_map<srl_id, type_desc_set, srl_id::hash_t>;
    using const_iterator = version_map::const_iterator;

    ClassDescVersions() = default;
    explicit ClassDescVersions(const cls_id& id) : _cls_id(id) {}
    // Deep copies of every set. current() of the copy is the description in
    // the copy's own set that the source's current() lies in.
    ClassDescVersions(const ClassDescVersions& o);
    // As the copy; the sets held before are freed. If copying fails this
    // object is unchanged.
    ClassDescVersions& operator=(const ClassDescVersions& o);
    virtual ~ClassDescVersions();

    std::unique_ptr<ClassDescVersions> clone() const { return std::make_unique<ClassDescVersions>(*this); }

    cls_id clsid() const { return _cls_id; }
    // The class description of the version inserted last, or null.
    type_desc_class* current() const { return _current; }

    const_iterator begin() const { return _versions.begin(); }
    const_iterator end() const { return _versions.end(); }

    // The set stored for id; an empty one is stored first when there is none.
    type_desc_set& operator[](const srl_id& id) { return _versions[id]; }

    // Merges set into the set stored for id (descriptions with the same type
    // id replaced) and makes that set's description of this class current.
    // When the set holds none, the merged set stays stored, current() is
    // null and std::runtime_error is raised.
    void insert(const srl_id& id, const type_desc_set& set);

    static void kmv_class_init(cls<ClassDescVersions>& c);
    static cls<ClassDescVersions> kmv_class; // "trel::ClassDescVersions"

private:
    // Where o's current description lies: the serializer id of its set.
    static const srl_id* current_set_of(const ClassDescVersions& o);

    cls_id _cls_id;
    type_desc_class* _current = nullptr;
    version_map _versions;
};

} // namespace trel
