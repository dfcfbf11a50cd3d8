// The XML reader's entry points other than the whole document, which imports
// and the header of a text backup use on text from outside: object elements
// read one by one and finished by internalize_end, and lists of elements.
// Whatever the bytes, a read ends in a clean refusal or in objects that
// belong to the caller: no crash, no hang, no leak, and after a refusal no
// object of the read left with the model.
//
// Input: one byte that picks the entry point (below), then the text.
//   0: internalize_object of an fz::node, then internalize_end on it
//   1: internalize_object of any class, then internalize_end on it
//   2: internalize_object into a reference with its metadata (the model is
//      not told), then internalize_end on it
//   3: internalize_objects for three ids
//   4: internalize_object of an fz::node twice, then internalize_end

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "srl/fuzz/owned_objects.h"
#include "srl/fuzz/xml_fuzz_classes.h"
#include "srl/xml/srl_xml.h"
#include "srl/xml/xml_syntax_exceptions.h"
#include "trel/rfx.h"

namespace xml_entry_fuzz {

// Frees every object of a finished read: those told to the model and those
// the caller was handed without the model; owners take what they own along.
void release(fz::recorder& model, const std::map<void*, trel::obj_ref>& untold)
{
    const auto told = model.made;
    std::vector<trel::obj_ref> made;
    for (const auto& [address, entry] : told) {
        model.rmobj(entry.first);
        made.push_back(entry.first);
    }
    for (const auto& [address, ref] : untold)
        if (!told.contains(address))
            made.push_back(ref);
    fuzz_support::free_unowned(made);
}

// Runs one read; true when it finished.
bool read(std::uint8_t entry, const std::string& text, fz::recorder& model, std::map<void*, trel::obj_ref>& untold)
{
    trel::srl_xml reader(model);
    std::istringstream is(text);
    trel::obj_ref ref;
    switch (entry % 5) {
    case 0:
    case 4: {
        const int times = entry % 5 == 4 ? 2 : 1;
        for (int i = 0; i < times; ++i) {
            void* out = nullptr;
            reader.internalize_object(is, fz::node::kmv_class, &out);
            fz::check(out != nullptr);
            ref = trel::obj_ref(fz::node::kmv_class, out);
        }
        reader.internalize_end(ref);
        return true;
    }
    case 1: {
        const trel::cls_base* cls = nullptr;
        void* obj = nullptr;
        reader.internalize_object(is, cls, obj);
        fz::check(cls != nullptr && obj != nullptr);
        ref = trel::obj_ref(*cls, obj);
        reader.internalize_end(ref);
        return true;
    }
    case 2: {
        trel::object_meta meta;
        reader.internalize_object(is, ref, meta);
        fz::check(ref.cls() != nullptr && ref.ptr() != nullptr);
        untold[ref.ptr()] = ref;
        try {
            reader.internalize_end(ref);
        } catch (...) {
            // The failed read destroyed what it made, this object too.
            untold.clear();
            throw;
        }
        return true;
    }
    default: {
        const std::vector<trel::obj_id> ids = {trel::obj_id(1), trel::obj_id(2), trel::obj_id(3)};
        reader.internalize_objects(is, ids.begin(), ids.end());
        return true;
    }
    }
}

} // namespace xml_entry_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace xml_entry_fuzz;
    static const bool ready = [] {
        trel::init();
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;

    fz::recorder model;
    std::map<void*, trel::obj_ref> untold;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        read(data[0], text, model, untold);
    } catch (const trel::exception&) {
        fz::check(model.made.empty());
        return 0;
    } catch (const trel::exception_kmv_xmlnode_base&) {
        fz::check(model.made.empty());
        return 0;
    }
    release(model, untold);
    return 0;
}
