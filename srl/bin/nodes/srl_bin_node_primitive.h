#pragma once
// The node of a primitive value (bool, a character, an integer, a floating
// number): its raw little-endian bytes, "_size" of them. A stored serializer
// reconnected to a member whose primitive type changed converts every value
// it reads to the member's type.

#include <cstddef>
#include <memory>
#include <string>

#include "srl/bin/converter.h"
#include "srl/bin/nodes/srl_bin_node.h"

namespace trel {

class srl_bin_node_primitive : public srl_bin_node {
public:
    srl_bin_node_primitive();
    const srl_bin_node_primitive* as_primitive() const override { return this; }
    // Size and converter from the field's type.
    srl_bin_node_primitive(srl_bin_node* parent, const field* f);
    // With the size given in place of the field's.
    srl_bin_node_primitive(srl_bin_node* parent, const field* f, object_size size);
    ~srl_bin_node_primitive() override;

    // Values of classes known only from a description.
    void clear_nodes() override;
    void reconnect_nodes(const ext_node* layout) override;
    object_size pre_ext_nodes(id_inserter& out, const internalized_object& value) const override;
    void write_ext_node(srl_bin_priv&, std::ostream&, const internalized_object& value) const override;
    void read_ext_node(srl_bin_priv&, std::istream&, internalized_object& value) const override;

    object_size pre_ext(srl_bin_priv&, ptr_inserter&, const void*) const override { return _size; }
    object_size storage_size(const void*) const override { return _size; }
    object_size stored_size(const char* stored, std::size_t avail) const override;
    void reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type) override;
    void write(srl_bin_priv&, std::ostream&, const void* value) const override;
    void read(srl_bin_priv&, std::istream&, void* value) const override;
    // The stored bytes unconverted, whatever the run-time type; index is
    // not used.
    bool internalize_from_mem(const char* stored, std::size_t avail, void* out, std::uint64_t index) const override;
    void calc_hash(unsigned char* digest) const override;
    void print(std::ostream&) const override;
    std::uint64_t min_stored_size() const override;
    // 1 to 16 bytes, and the table's size for a type of the table.
    void check_form() const override;

    // Makes the converter from the stored type to the member's and reports
    // a changed type as the cast rules say.
    virtual void check_types(srl_bin_reconnector& reconnector);

    object_size size() const { return _size; }
    object_size runtime_size(const void* = nullptr) const { return _runtime_size; }
    const converter* get_converter() const { return _converter.get(); }
    // Values read land in memory exactly as stored: same type, same size.
    bool reads_raw() const;
    // Values written are the bytes in memory as they stand (no padding to
    // clear, no delegate).
    bool writes_raw() const;
    void create_delegate();

    static void kmv_class_init(trel::cls<srl_bin_node_primitive>& c);
    static trel::cls<srl_bin_node_primitive> kmv_class; // "trel::srl_bin_node_primitive"

private:
    // Takes c as the converter to a run-time value of _runtime_size bytes.
    void use_converter(std::unique_ptr<converter> c);

    object_size _size; // reflected
    object_size _runtime_size;
    std::unique_ptr<converter> _converter;
    // The converter copies the stored bytes unchanged and the run-time value
    // has as many: a read puts them in place without the converter.
    bool _copies = false;
};

// For diagnostics: "@", the address of the bytes as a stream prints a
// pointer, a blank, then each byte as two lower-case hexadecimal digits.
std::string to_str(const char* bytes, std::size_t length);

} // namespace trel
