// Serializers and layouts are built from class descriptions that peers and
// backup files send: classes of any members (fixed-size arrays among them,
// of any length they claim, nested in arrays, sequences and maps), bases and
// members nobody describes, classes that contain themselves. Building must
// give a serializer with its layout or refuse with an exception. A built
// serializer must write the empty run-time object of its class and read it
// back to the same bytes, and read any bytes given as a record's body into
// a refusal or an object that writes, reads back and writes the same bytes
// again: no crash, no hang, no leak.
//
// The lengths of arrays are kept below 64 here, so that an input costs
// little whatever it nests; what a long array costs to build is a question
// of its own.
//
// Input: a few descriptions, each chosen by one byte and made of words of a
// small vocabulary (so that descriptions refer to each other), then the
// root class, then a record's body.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "rfx/fuzz/description_input.h"
#include "rfx/objects/default_object_model.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_containers.h"
#include "rfx/types/type_desc_set.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/object_record.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"
#include "trel/rfx.h"

namespace description_fuzz {

using namespace trel;

constexpr std::string_view type_words[] = {
    "app::A",
    "app::B",
    "app::C",
    "trel::sint32",
    "trel::string",
    "trel::double",
    "trel::uint8",
    "trel::bool",
    "trel::wstring",
    "trel::time_point",
    "trel::sequence<app::B>",
    "trel::map<trel::string, app::C>",
    "app::B*",
    "trel::ref<app::C>",
    "app::Missing",
    "trel::array<trel::sint32, 3>",
    "trel::array<trel::uint8, 16>",
    "trel::array<app::B, 2>",
    "trel::array<trel::array<trel::sint32, 3>, 2>",
    "trel::sequence<trel::array<trel::sint32, 3>>",
    "trel::map<trel::array<trel::uint8, 16>, trel::sint32>",
    "trel::array<trel::string, 4>",
    "trel::array<app::B*, 2>",
};
constexpr std::string_view name_words[] = {"a", "b", "c", "v", "m", "p", "n", "s", "x", ""};
// The longest array an input describes.
constexpr std::uint64_t longest_array = 63;

// Descriptions of the words above.
class input : public fuzzing::description_input {
public:
    input(const std::uint8_t* data, std::size_t size) : description_input(data, size, type_words, name_words) {}
};

[[noreturn]] void broken(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "descriptions: %s %s\n", what, detail.c_str());
    std::abort();
}

std::string written(srl_bin& s, const internalized_instance& instance)
{
    std::ostringstream out;
    s.externalize_object(out, instance);
    return out.str();
}

// Reads one record into a fresh instance; false when it is refused.
bool read_into(srl_bin& s, const std::string& record, internalized_instance& instance)
{
    std::istringstream in(record);
    try {
        s.internalize_object(in, instance);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The bytes as the body of a record of the serializer, with no referred ids.
std::string record_of(const srl_id& srl, const std::string& body)
{
    const auto head = srl_bin_priv::record_head::laid_out(srl, obj_id(7), obj_version(1), 0,
                                                          static_cast<std::int64_t>(body.size()));
    char bytes[record_layout::head_size];
    head.encode(bytes);
    std::string record(bytes, sizeof bytes);
    record.append(std::size_t(record_layout::count_size), '\0');
    record += body;
    record.append(std::size_t(record_layout::footer_size), '\xff');
    return record;
}

} // namespace description_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace description_fuzz;
    static const bool initialised = (trel::init(), true);
    (void)initialised;

    input in(data, size);
    type_desc_set set;
    for (int n = in.byte() % 8; n > 0 && !in.empty(); --n)
        fuzzing::add_description(in, set, longest_array);
    const type_desc_class* root = set.find_class(in.type());
    if (!root)
        return 0;

    // A registry of its own, as a restore checks a backup's descriptions.
    srl_bin_reg reg;
    srl_bin_node_class* serializer = nullptr;
    ext_node_object* layout = nullptr;
    try {
        serializer = reg.get_srl(root, set);
        if (serializer)
            layout = reg.connect_ext_node(*serializer, *root, set);
    } catch (const std::exception&) {
        return 0;
    }
    if (!serializer || !layout)
        return 0;

    default_object_model model;
    srl_bin s(model, reg);
    internalized_instance empty;
    empty.alloc(layout, obj_id(7), obj_version(1));
    std::string first;
    try {
        first = written(s, empty);
    } catch (const std::exception& e) {
        broken("the empty object does not write:", e.what());
    }
    internalized_instance back;
    if (!read_into(s, first, back))
        broken("the empty object does not read back");
    if (written(s, back) != first)
        broken("the empty object reads back otherwise");

    internalized_instance given;
    if (!read_into(s, record_of(serializer->id(), in.rest()), given))
        return 0;
    const std::string once = written(s, given);
    internalized_instance again;
    if (!read_into(s, once, again))
        broken("an object read does not read back");
    if (written(s, again) != once)
        broken("an object read writes otherwise once read back");
    return 0;
}
