#pragma once
// The node of a narrow or wide string: the character count as 8 bytes, then
// the characters, one byte each for std::string and four (little-endian)
// for std::wstring.

#include <string>

#include "srl/bin/nodes/srl_bin_node.h"

namespace trel {

template <class S>
class srl_bin_node_string : public srl_bin_node {
public:
    using char_type = typename S::value_type;
    // Stored bytes per character.
    static constexpr std::size_t width = sizeof(char_type);

    srl_bin_node_string() = default;
    srl_bin_node_string(srl_bin_node* parent, const field* f);
    ~srl_bin_node_string() override = default;

    // Values of classes known only from a description.
    void clear_nodes() override;
    void reconnect_nodes(const ext_node* layout) override;
    object_size pre_ext_nodes(id_inserter& out, const internalized_object& value) const override;
    void write_ext_node(srl_bin_priv&, std::ostream&, const internalized_object& value) const override;
    void read_ext_node(srl_bin_priv&, std::istream&, internalized_object& value) const override;

    object_size pre_ext(srl_bin_priv&, ptr_inserter&, const void* value) const override;
    object_size storage_size(const void* value) const override;
    object_size stored_size(const char* stored, std::size_t avail) const override;
    // Also refuses a member that is no longer a string of this kind.
    void reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type) override;
    void write(srl_bin_priv&, std::ostream&, const void* value) const override;
    // A negative count (narrow) or one above 2^61 - 1 (wide) raises
    // std::length_error; a count longer than what the record holds,
    // exception_read_failed.
    void read(srl_bin_priv&, std::istream&, void* value) const override;
    // The stored length.
    std::uint64_t extract_item_count(const char* stored, std::size_t avail) const override;
    // out is an S; it becomes the stored text.
    bool internalize_from_mem(const char* stored, std::size_t avail, void* out, std::uint64_t index) const override;
    std::uint64_t min_stored_size() const override { return 8; }
    void check_form() const override {}

    void create_delegate();

    static void kmv_class_init(trel::cls<srl_bin_node_string>& c);
    static trel::cls<srl_bin_node_string> kmv_class;

private:
    // Reads a stored string into s, or drops it for a null s.
    void read_value(srl_bin_priv&, std::istream&, S* s) const;
    // The stored count at stored, checked against what follows it.
    std::uint64_t stored_count(const char* stored, std::size_t avail) const;
};

template <>
trel::cls<srl_bin_node_string<std::string>> srl_bin_node_string<std::string>::kmv_class;
template <>
trel::cls<srl_bin_node_string<std::wstring>> srl_bin_node_string<std::wstring>::kmv_class;

extern template class srl_bin_node_string<std::string>;
extern template class srl_bin_node_string<std::wstring>;

} // namespace trel
