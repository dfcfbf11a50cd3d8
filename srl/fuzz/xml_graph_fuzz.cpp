// XML documents come from outside (imports, hand-edited settings files): the
// graph reader must take any bytes without crashing, hanging, leaking or
// growing without bound, and a refused document must leave nothing behind.
// A document it accepts is written again; what the writer wrote must read
// back and, after one more round, come out the same.

#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "srl/fuzz/owned_objects.h"
#include "srl/fuzz/xml_fuzz_classes.h"
#include "srl/xml/srl_xml.h"
#include "srl/xml/xml_syntax_exceptions.h"
#include "trel/rfx.h"

namespace fz {

// Reads text; when it is a document, writes the graph read into *out under
// the ids it was read with, frees it and answers true.
bool read_write(const std::string& text, std::string* out)
{
    recorder model;
    void* root = nullptr;
    {
        trel::srl_xml reader(model);
        std::istringstream is(text);
        try {
            reader.internalize_graph(is, node::kmv_class, &root);
        } catch (const trel::exception&) {
            check(root == nullptr && model.made.empty());
            return false;
        } catch (const trel::exception_kmv_xmlnode_base&) {
            check(root == nullptr && model.made.empty());
            return false;
        }
    }
    check(root != nullptr);
    trel::object_list& list = trel::object_list::instance();
    for (const auto& [address, entry] : model.made)
        list.set_objectid(entry.first, entry.second);
    std::ostringstream os;
    trel::srl_xml().externalize_graph(os, node::kmv_class, root);
    *out = os.str();
    std::vector<trel::obj_ref> made;
    for (const auto& [address, entry] : model.made) {
        list.remove(entry.first);
        made.push_back(entry.first);
    }
    // Owners take what they own along.
    fuzz_support::free_unowned(made);
    return true;
}

} // namespace fz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        trel::init();
        return true;
    }();
    (void)ready;

    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string first;
    if (!fz::read_write(input, &first))
        return 0;
    std::string second;
    std::string third;
    fz::check(fz::read_write(first, &second));
    fz::check(fz::read_write(second, &third));
    fz::check(second == third);
    return 0;
}
