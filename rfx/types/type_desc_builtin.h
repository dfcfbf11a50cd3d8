#pragma once
// Descriptions of the built-in types: primitives and strings. They live in
// the static table of type_desc_set, which serves them to every set; they are
// not reflected, so they are never stored or sent as objects.

#include <memory>
#include <string>
#include <type_traits>

#include "rfx/descriptors/cls_primitive.h"
#include "rfx/types/type_desc.h"
#include "rfx/types/type_name.h"

namespace trel {

class type_desc_primitive : public type_desc {
public:
    using type_desc::type_desc;
    bool is_primitive() const override { return true; }
};

class type_desc_string : public type_desc {
public:
    using type_desc::type_desc;
    bool is_string() const override { return true; }
};

// The primitive T, named by type_name<T>, laid out as a T.
template <primitive_type T>
class type_desc_prim final : public type_desc_primitive {
public:
    type_desc_prim() : type_desc_primitive(type_name<T>::name()) {}

    bool is_bool() const override { return std::is_same_v<T, bool>; }
    std::unique_ptr<type_desc> clone() const override { return std::make_unique<type_desc_prim>(*this); }
    ext_node* create_node(ext_node* parent, const type_desc_set& set) const override;
    std::size_t layout_size() const override { return sizeof(T); }
    std::size_t layout_alignment() const override { return alignof(T); }
};

// The string type S, named by type_name<S>, laid out as an S.
template <class S>
class type_desc_str final : public type_desc_string {
public:
    type_desc_str() : type_desc_string(type_name<S>::name()) {}

    std::unique_ptr<type_desc> clone() const override { return std::make_unique<type_desc_str>(*this); }
    ext_node* create_node(ext_node* parent, const type_desc_set& set) const override;
    std::size_t layout_size() const override { return sizeof(S); }
    std::size_t layout_alignment() const override { return alignof(S); }
};

// Made once, with the layout code.
#define TREL_TYPE_DESC_PRIM_DECL(T) extern template class type_desc_prim<T>;
TREL_PRIMITIVE_TYPES(TREL_TYPE_DESC_PRIM_DECL)
#undef TREL_TYPE_DESC_PRIM_DECL
extern template class type_desc_str<std::string>;
extern template class type_desc_str<std::wstring>;

} // namespace trel
