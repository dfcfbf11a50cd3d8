// Stored records reach the field indices from clients: their bodies are read
// in place, value by value, when objects are indexed. Whatever the bytes,
// reading a field must end in values or in a clean refusal
// (incompatible_type_for_field_index), and never read outside the record.
//
// Input: one byte that picks the field and key type (its value modulo 9)
// and, with its high bit, whether the rest is a whole record or a bare body;
// then the bytes. They are copied into a buffer of exactly their size, so
// that any read past them is caught.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "error/server_exceptions.h"
#include "index/FIxExtract.h"
#include "index/FIxKeyTypes.h"
#include "srl/bin/srl_bin_reg.h"
#include "trel/rfx.h"

namespace fixfuzz {

struct target {
    int n = 0;
    static void kmv_class_init(trel::cls<target>& c) { c.member(&target::n, "n"); }
    static inline trel::cls<target> kmv_class{"fixfuzz::target"};
};

struct record {
    int number = 0;
    double real = 0;
    std::string text;
    std::vector<int> numbers;
    std::map<int, int> pairs;
    trel::obj_id other;
    target* ptr = nullptr;
    std::vector<std::string> words;
    long double big = 0;
    static void kmv_class_init(trel::cls<record>& c)
    {
        c.member(&record::number, "number");
        c.member(&record::real, "real");
        c.member(&record::text, "text");
        c.member(&record::numbers, "numbers");
        c.member(&record::pairs, "pairs");
        c.member(&record::other, "other");
        c.member(&record::ptr, "ptr");
        c.member(&record::words, "words");
        c.member(&record::big, "big");
    }
    static inline trel::cls<record> kmv_class{"fixfuzz::record"};
};

template <class K>
void read(const trel::srl_bin_node_class& s, const char* field, const char* body, std::size_t size)
{
    const trel::fix_field_node f = trel::fix_find_field(s, field);
    std::size_t pushed = 0;
    try {
        const std::size_t n = trel::fix_extract<K>(s, f, body, size, [&](const K&) { ++pushed; });
        if (n != pushed)
            std::abort();
    } catch (const trel::incompatible_type_for_field_index&) {
    }
}

} // namespace fixfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = (trel::init(), true);
    (void)ready;
    using namespace fixfuzz;
    if (size == 0)
        return 0;
    const std::uint8_t pick = data[0];
    std::unique_ptr<char[]> bytes(new char[size - 1]);
    if (size > 1)
        std::memcpy(bytes.get(), data + 1, size - 1);
    static trel::srl_bin_node_class* s = trel::srl_bin_reg::instance().get_srl(trel::cls_reg::get_cls<record>());
    const char* body = bytes.get();
    std::size_t length = size - 1;
    if (pick & 0x80) {
        try {
            const trel::fix_record r = trel::fix_record_at(s, bytes.get(), length);
            if (r.body < bytes.get() || r.body + r.size > bytes.get() + length)
                std::abort();
            body = r.body;
            length = r.size;
        } catch (const trel::incompatible_type_for_field_index&) {
            return 0;
        }
    }
    switch (pick % 9) {
    case 0: read<int>(*s, "number", body, length); break;
    case 1: read<double>(*s, "real", body, length); break;
    case 2: read<trel::fix_string_key>(*s, "text", body, length); break;
    case 3: read<long>(*s, "numbers", body, length); break;
    case 4: read<int>(*s, "pairs", body, length); break;
    case 5: read<trel::obj_id>(*s, "other", body, length); break;
    case 6: read<trel::obj_id>(*s, "ptr", body, length); break;
    case 7: read<trel::fix_string_key>(*s, "words", body, length); break;
    default: read<long double>(*s, "big", body, length); break;
    }
    return 0;
}
