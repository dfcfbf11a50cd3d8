// The binary reader's entry points other than the whole graph, which the
// server and the client call on bytes from a peer: the library header,
// single records into an object with its metadata or into a run-time
// instance, and lists of bare records. Whatever the bytes, a read ends in a
// clean refusal or in what it promises: no crash, no unbounded allocation or
// loop, no leak, and after a refused list no object of it left with the model.
//
// Input: one byte that picks the entry point and its options, then the bytes.
//   entry % 4 == 0: read_header
//   entry % 4 == 1: internalize_object into a reference and its metadata, up
//                   to three records in a row
//   entry % 4 == 2: internalize_object into a run-time instance
//   entry % 4 == 3: internalize_objects for (entry >> 2) % 4 + 1 ids; with
//                   bit 4 every record must be a gnode and the objects are
//                   handed back, with bit 5 unresolved pointers read as null

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rfx/runtime/internalized_instance.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/bin/tests/graph_support.h"
#include "srl/bin/tests/owning_classes.h"
#include "srl/bin/tests/test_classes.h"
#include "srl/fuzz/owned_objects.h"
#include "trel/rfx.h"

namespace bin_entry_fuzz {

void entry_fuzz_check(bool ok)
{
    if (!ok)
        std::abort();
}

bool entry_fuzz_ready()
{
    trel::init();
    // The reading program knows these classes' serializers (and with them
    // the descriptions that lay out run-time instances).
    trel::srl_bin_reg& reg = trel::srl_bin_reg::instance();
    reg.get_srl(srltest::gnode::kmv_class);
    reg.get_srl(srltest::all_kinds::kmv_class);
    reg.get_srl(srltest::target::kmv_class);
    reg.get_srl(srltest::stranger::kmv_class);
    reg.get_srl(srltest::onode::kmv_class);
    reg.get_srl(srltest::opart::kmv_class);
    return true;
}

void read_records(trel::srl_bin& s, std::istream& is)
{
    std::vector<trel::obj_ref> made;
    for (int i = 0; i < 3 && is.good(); ++i) {
        trel::obj_ref out;
        trel::object_meta meta;
        try {
            s.internalize_object(is, out, meta);
        } catch (const std::exception&) {
            break;
        }
        if (out.ptr())
            made.push_back(out);
    }
    // The pointers read stay queued until a reset; then the objects go.
    s.reset();
    for (const trel::obj_ref& r : made)
        r.cls()->destroy(r.ptr());
}

void read_list(trel::srl_bin& s, srltest::graph_model& model, std::istream& is, std::uint8_t entry)
{
    const std::size_t n = (entry >> 2) % 4 + 1;
    const bool hand_back = (entry & 16) != 0;
    s.throw_on_unresolved((entry & 32) == 0);
    std::vector<trel::obj_id> ids;
    for (std::size_t i = 0; i < n; ++i)
        ids.emplace_back(0x100 + i);
    std::vector<void*> out(n, nullptr);
    try {
        s.internalize_objects(is, ids.begin(), ids.end(), hand_back ? &srltest::gnode::kmv_class : nullptr,
                              hand_back ? out.data() : nullptr);
    } catch (const std::exception&) {
        entry_fuzz_check(model.live.empty());
        for (void* o : out)
            entry_fuzz_check(o == nullptr);
        return;
    }
    // Every object the read made was told to the model once; those no
    // other one owns are destroyed, and take what they own along.
    std::set<void*> seen;
    std::vector<trel::obj_ref> made;
    for (const auto& [id, ref] : model.live)
        if (seen.insert(ref.ptr()).second)
            made.push_back(ref);
    fuzz_support::free_unowned(made);
}

} // namespace bin_entry_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bin_entry_fuzz;
    static const bool ready = entry_fuzz_ready();
    (void)ready;
    if (size == 0)
        return 0;
    const std::uint8_t entry = data[0];
    srltest::graph_model model;
    trel::srl_bin s(model);
    // Records of a few kilobytes are all a test needs; a larger claim must
    // be refused, not allocated.
    s.priv().max_record_size(1 << 16);
    std::istringstream is(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

    switch (entry % 4) {
    case 0: {
        trel::object_size count;
        trel::object_size total;
        if (s.read_header(is, count, total))
            entry_fuzz_check(is.tellg() == std::streampos(20));
        break;
    }
    case 1:
        read_records(s, is);
        break;
    case 2: {
        trel::internalized_instance instance;
        try {
            s.internalize_object(is, instance);
        } catch (const std::exception&) {
        }
        break;
    }
    default:
        read_list(s, model, is, entry);
        break;
    }
    return 0;
}
