#pragma once
// An object in a file of its own as an XML document: the server's settings
// file. Both streams work on the process-wide default model.

#include <functional>
#include <ios>
#include <sstream>
#include <string>

#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/exceptions.h"
#include "srl/objstream.h"
#include "srl/xml/srl_xml.h"

namespace trel {

class ofstream_xml : public ofobjstream<srl_xml> {
public:
    using ofobjstream<srl_xml>::ofobjstream;
};

class ifstream_xml : public ifobjstream<srl_xml> {
public:
    using ifobjstream<srl_xml>::ifobjstream;
};

namespace xml_file_detail {

// Writes the file at path through `write` into a temporary file beside it,
// forces that to the device, renames it over path and forces the directory,
// so that path holds either the old document or the whole new one. False
// when the file cannot be written; exceptions of `write` pass on (path
// stays as it was).
bool replace_file(const char* path, const std::function<void(ofstream_xml&)>& write);

} // namespace xml_file_detail

// Writes obj as a document into the file path, replacing the file as a
// whole. False when the file cannot be written or forced (the old file then
// stays); serializer failures (exception_no_externalizer) pass to the caller.
template <class T>
bool to_xml(const char* path, T* obj)
{
    const cls_base& cls = cls_reg::get_cls_base<T>();
    return xml_file_detail::replace_file(
        path, [&](ofstream_xml& os) { os.serializer().externalize_graph(os, cls, obj); });
}

// A new T read from the document in the file path, owned by the caller, or
// null when the file cannot be read or holds no document with a T as its
// root (every failure of the serializer). The syntax errors of the element
// reader and failures of the model or the library pass to the caller.
template <class T>
T* from_xml(const char* path)
{
    ifstream_xml is(path, std::ios_base::in | std::ios_base::binary);
    if (!is.good())
        return nullptr;
    const cls_base& cls = cls_reg::get_cls_base<T>();
    void* out = nullptr;
    try {
        is.serializer().internalize_graph(is, cls, &out);
    } catch (const exception_kmv_base&) {
        return nullptr;
    }
    return static_cast<T*>(out);
}

// The same from a document held in memory.
template <class T>
T* from_xml_text(const std::string& text)
{
    std::istringstream is(text);
    srl_xml reader;
    const cls_base& cls = cls_reg::get_cls_base<T>();
    void* out = nullptr;
    try {
        reader.internalize_graph(is, cls, &out);
    } catch (const exception_kmv_base&) {
        return nullptr;
    }
    return static_cast<T*>(out);
}

} // namespace trel
