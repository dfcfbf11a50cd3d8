#pragma once
// The XML serializer of reflected objects: the settings file, XML exports and
// imports, the header of a text backup.
//
// A document is one line of text:
//
//   <objectlibrary serializer="trel::srl_xml">ROOT</objectlibrary>
//
// where ROOT is the "object" element of the root object and every further
// object that the root reaches through raw pointers and object references
// follows as an "object" element of its own, each followed by a line feed, in
// the order in which they were first referred to. An object element holds the
// class id ("type"), the class version ("version", left out when 0), the
// object id ("id", 16 hexadecimal digits) and the object version
// ("object.version", left out when 0), and the class body: bases and members
// by name, containers item by item, pointers and references as target ids.
// Apart from those line feeds there is no white space; a reader accepts white
// space between tags, an absent end tag "objectlibrary", and documents of
// older versions of a class (through its version handlers).
//
// One serializer serves one document, on one thread at a time: a write is
// externalize_graph or any number of externalize_object calls; a read is
// internalize_graph, internalize_objects, or internalize_object calls
// followed by internalize_end. reset() prepares it for another document.
// After a successful read the objects read belong to the caller (and to the
// model, as it decides); a failed read raises and leaves nothing behind.

#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "rfx/descriptors/cls_base.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/objects/object_model.h"
#include "rfx/objects/object_meta.h"

namespace trel {

class srl_xml_priv;

class srl_xml {
public:
    // On the process-wide default model.
    srl_xml();
    // On model, which must outlive the serializer.
    explicit srl_xml(object_model& model);
    srl_xml(const srl_xml&) = delete;
    srl_xml& operator=(const srl_xml&) = delete;
    // Destroys the hooks of a read that has not finished; no object.
    virtual ~srl_xml();

    // Writing.

    // The document of obj, of class cls or of a class derived from it.
    void externalize_graph(std::ostream& os, const cls_base& cls, const void* obj);
    // The object element of obj as the document writer writes its root
    // (nothing when the model declines it); its pointer targets stay queued.
    void externalize_object(std::ostream& os, const cls_base& cls, const void* obj);
    // The object element of ref's object, with ref's own class and the id and
    // version of meta; the model is not asked.
    void externalize_object(std::ostream& os, const obj_ref& ref, const object_meta& meta);

    // Reading. Failures: exception_no_object_library (no document; the stream
    // is set back), exception_object_not_found, exception_unexpected_type_in_stream,
    // exception_unresolved_pointer, exception_unknown_type,
    // exception_no_internalizer, exception_read_failed (input the reader
    // refuses), and the syntax errors of the element reader.

    // One document; *out is the root as the address of its `expected` part
    // (null after a failure). The root must be of the expected class or one
    // derived from it.
    void internalize_graph(std::istream& is, const cls_base& expected, void** out);
    // One object element of the expected class (or a derived one), told to
    // the model; *out as above, null when the class does not match.
    void internalize_object(std::istream& is, const cls_base& expected, void** out);
    // One object element of any class, told to the model.
    void internalize_object(std::istream& is, const cls_base*& cls, void*& obj);
    // One object element of any class into ref, its id and version into
    // meta; the model is not told.
    void internalize_object(std::istream& is, obj_ref& ref, object_meta& meta);
    // Object elements of any class, at most one per id of the range, each
    // told to the model; then finishes the read.
    void internalize_objects(std::istream& is, std::vector<obj_id>::const_iterator ids_begin,
                             std::vector<obj_id>::const_iterator ids_end);
    // Finishes a read made of internalize_object calls: sets the pointers
    // read, completes sets and maps, runs ref's post-read hook. ref's address
    // becomes null on failure.
    void internalize_end(obj_ref& ref);

    // Forgets the document in hand (its objects are not destroyed).
    void reset();

private:
    std::unique_ptr<srl_xml_priv> _p;
};

} // namespace trel
