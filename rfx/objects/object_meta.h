#pragma once
// What a record says about an object besides its contents: the header data
// under which it is written and read. The serializers add the record's
// position data.
//
// Header-only, with the reflection core: its object models hand one out.

#include <ctime>
#include <vector>

#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_version.h"
#include "rfx/objects/object_size.h"
#include "rfx/objects/record_digest.h"
#include "rfx/srl_id.h"

namespace trel {

class object_meta {
public:
    // The null id, version 0, no serializer, no referred objects, the
    // current time.
    object_meta() : _time(std::time(nullptr)) {}
    object_meta(const obj_id& id, const obj_version& version) : _id(id), _version(version), _time(std::time(nullptr)) {}

    const obj_id& id() const { return _id; }
    void id(const obj_id& id) { _id = id; }
    const obj_version& version() const { return _version; }
    void version(const obj_version& v) { _version = v; }
    const srl_id& serializer_id() const { return _srl_id; }
    void serializer_id(const srl_id& s) { _srl_id = s; }
    // The ids of the objects the record refers to.
    const std::vector<obj_id>& referred() const { return _referred; }
    std::vector<obj_id>& referred() { return _referred; }
    // The size of the whole record the object was read from.
    object_size total_size() const { return _total_size; }
    void total_size(object_size s) { _total_size = s; }
    // Where that record keeps the body, from the record's first byte.
    object_size ix_object() const { return _ix_object; }
    void ix_object(object_size ix) { _ix_object = ix; }
    // The reader made the object for this record: it is new to every
    // object list.
    bool made() const { return _made; }
    void made(bool m) { _made = m; }
    std::time_t time() const { return _time; }
    void time(std::time_t t) { _time = t; }
    // The digest of the body as read, for a model that asks the reader for
    // it (object_model::wants_body_digests); unknown otherwise.
    const record_digest& body_digest() const { return _body_digest; }
    void body_digest(const record_digest& d) { _body_digest = d; }

private:
    obj_id _id;
    obj_version _version;
    srl_id _srl_id;
    std::vector<obj_id> _referred;
    std::time_t _time;
    object_size _total_size;
    object_size _ix_object;
    record_digest _body_digest;
    bool _made = false;
};

} // namespace trel
