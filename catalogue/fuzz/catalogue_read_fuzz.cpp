// Catalogue objects come from peers (option sets, users, groups, server and
// database definitions, properties inside requests) and from the settings
// file. Whatever the bytes, a read as the expected class ends in a clean
// refusal or in objects that the caller frees once each: no crash, no hang,
// no leak, and after a refusal no object of the read left with the model.
// The post-read hooks run on every object (options refuse a missing value,
// definitions fill their defaults and adopt the records they point to).
//
// Input: one byte that picks the reader and the class, then the bytes.
//   bit 7: an XML document rather than a binary library
//   bits 0-2: the class expected of the root: 0 option_set, 1 DBUser,
//             2 DBGroup, 3 ServerDefinition, 4 DatabaseDefinition,
//             5 db_property (or a property derived from it), 6 option,
//             7 DBItemBase (or any item derived from it)
// Server definitions are stored and sent in binary form only: documents
// expected to hold one (3 and 7) are passed over.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/DBGroup.h"
#include "catalogue/DBItemBase.h"
#include "catalogue/DBUser.h"
#include "catalogue/ServerDefinition.h"
#include "catalogue/db_property.h"
#include "catalogue/option.h"
#include "catalogue/option_value.h"
#include "rfx/objects/object_model.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_priv.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/fuzz/owned_objects.h"
#include "srl/xml/srl_xml.h"
#include "trel/rfx.h"

namespace catalogue_read_fuzz {

using trel::ServerDefinition;
using DatabaseDefinition = ServerDefinition::DatabaseDefinition;

void catalogue_fuzz_check(bool ok)
{
    if (!ok)
        std::abort();
}

// Keeps every object a read made until the read withdraws it, and walks
// each object once after the read.
class keeping_model : public trel::object_model {
public:
    void internalized(const trel::obj_ref& r, const trel::object_meta&) override
    {
        if (r.ptr())
            made[r.ptr()] = r;
    }
    void rmobj(const trel::obj_ref& r) override { made.erase(r.ptr()); }
    bool post_intl(void* object) override { return _walked.insert(object).second; }
    void internalize_complete() override { _walked.clear(); }

    std::map<void*, trel::obj_ref> made;

private:
    std::unordered_set<void*> _walked;
};

const trel::cls_base& expected_class(std::uint8_t entry)
{
    switch (entry & 7) {
    case 0:
        return trel::option_set::kmv_class;
    case 1:
        return trel::DBUser::kmv_class;
    case 2:
        return trel::DBGroup::kmv_class;
    case 3:
        return ServerDefinition::kmv_class;
    case 4:
        return DatabaseDefinition::kmv_class;
    case 5:
        return trel::db_property::kmv_class;
    case 6:
        return trel::option::kmv_class;
    default:
        return trel::DBItemBase::kmv_class;
    }
}

// The records that definitions adopted after the read: their holders free them.
std::unordered_set<const void*> adopted(const std::vector<trel::obj_ref>& made)
{
    std::unordered_set<const void*> records;
    for (const trel::obj_ref& r : made) {
        if (r.cls() == &ServerDefinition::kmv_class) {
            const auto* s = static_cast<const ServerDefinition*>(r.ptr());
            if (s->default_cache_management != &ServerDefinition::default_server_cache_management)
                records.insert(s->default_cache_management);
        } else if (r.cls() == &DatabaseDefinition::kmv_class) {
            if (const void* active = static_cast<const DatabaseDefinition*>(r.ptr())->active_cache_management())
                records.insert(active);
        }
    }
    return records;
}

bool catalogue_fuzz_ready()
{
    trel::init();
    // The serializers a server knows of its catalogue classes.
    trel::option_value::static_init();
    ServerDefinition::static_init();
    trel::srl_bin_reg& reg = trel::srl_bin_reg::instance();
    const trel::cls_base* const classes[] = {
        &trel::option_set::kmv_class,   &trel::option::kmv_class,      &trel::DBUser::kmv_class,
        &trel::DBGroup::kmv_class,      &trel::DBItemBase::kmv_class,  &trel::db_stats::kmv_class,
        &trel::trel_version::kmv_class, &trel::server_logs::kmv_class, &trel::db_property_value<bool>::kmv_class};
    for (const trel::cls_base* c : classes)
        reg.get_srl(*c);
    return true;
}

} // namespace catalogue_read_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace catalogue_read_fuzz;
    static const bool ready = catalogue_fuzz_ready();
    (void)ready;
    if (size == 0)
        return 0;
    const std::uint8_t entry = data[0];
    if ((entry & 0x80) && ((entry & 7) == 3 || (entry & 7) == 7))
        return 0;
    const trel::cls_base& expected = expected_class(entry);
    keeping_model model;
    std::istringstream is(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    void* out = nullptr;
    try {
        if (entry & 0x80) {
            trel::srl_xml reader(model);
            reader.internalize_graph(is, expected, &out);
        } else {
            trel::srl_bin reader(model);
            // Records of a few kilobytes are all a seed needs; a larger
            // claim must be refused, not allocated.
            reader.priv().max_record_size(1 << 16);
            reader.internalize_graph(is, expected, &out);
        }
    } catch (const std::exception&) {
        catalogue_fuzz_check(out == nullptr && model.made.empty());
        return 0;
    }
    catalogue_fuzz_check(out != nullptr);
    std::vector<trel::obj_ref> made;
    for (const auto& [address, r] : model.made)
        made.push_back(r);
    fuzz_support::free_unowned(made, adopted(made));
    return 0;
}
