// Libraries of object records come from peers before they log in and with
// every commit. Any bytes read as a graph must end in a clean refusal or a
// graph: no crash, no unbounded allocation or loop, no leak, and after a
// refusal no object made by the read left with the object model.
//
// Owning pointers must leave every object with one owner at most, so that
// freeing the objects no other one owns frees each exactly once.
//
// Input: one byte of options (bit 0: expect an all_kinds root rather than a
// gnode root; bit 2: expect an onode root, whose nodes and parts own one
// another, whatever bit 0 says; bit 1: unresolved pointers read as null),
// then the library.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/bin/tests/graph_support.h"
#include "srl/bin/tests/owning_classes.h"
#include "srl/bin/tests/test_classes.h"
#include "srl/fuzz/owned_objects.h"
#include "trel/rfx.h"

namespace bin_graph_fuzz {

void graph_fuzz_check(bool ok)
{
    if (!ok)
        std::abort();
}

bool graph_fuzz_ready()
{
    trel::init();
    // The reading program knows these classes' serializers.
    trel::srl_bin_reg& reg = trel::srl_bin_reg::instance();
    reg.get_srl(srltest::gnode::kmv_class);
    reg.get_srl(srltest::all_kinds::kmv_class);
    reg.get_srl(srltest::target::kmv_class);
    reg.get_srl(srltest::stranger::kmv_class);
    reg.get_srl(srltest::onode::kmv_class);
    reg.get_srl(srltest::opart::kmv_class);
    return true;
}

} // namespace bin_graph_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bin_graph_fuzz;
    static const bool ready = graph_fuzz_ready();
    (void)ready;
    if (size == 0)
        return 0;
    const std::uint8_t options = data[0];
    const trel::cls_base& expected = (options & 4)   ? static_cast<const trel::cls_base&>(srltest::onode::kmv_class)
                                     : (options & 1) ? static_cast<const trel::cls_base&>(srltest::all_kinds::kmv_class)
                                                     : static_cast<const trel::cls_base&>(srltest::gnode::kmv_class);
    srltest::graph_model model;
    trel::srl_bin s(model);
    s.throw_on_unresolved((options & 2) == 0);
    // Records of a few kilobytes are all a test needs; a larger claim must
    // be refused, not allocated.
    s.priv().max_record_size(1 << 16);
    std::istringstream is(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    void* out = nullptr;
    try {
        s.internalize_graph(is, expected, &out);
    } catch (const std::exception&) {
        graph_fuzz_check(out == nullptr);
        graph_fuzz_check(model.live.empty());
        return 0;
    }
    graph_fuzz_check(out != nullptr);
    // Every object the read made was told to the model once; those no
    // other one owns are destroyed, and take what they own along.
    std::set<void*> seen;
    std::vector<trel::obj_ref> made;
    for (const auto& [id, ref] : model.live)
        if (seen.insert(ref.ptr()).second)
            made.push_back(ref);
    fuzz_support::free_unowned(made);
    return 0;
}
