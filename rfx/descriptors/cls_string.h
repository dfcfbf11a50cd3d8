/*
 * Makes, destroys and measures strings through untyped addresses: one template supplies the
 * operations, and the cls specialisations bind it to std::string and std::wstring.
 */
#pragma once
// Descriptors of the narrow and wide string types.

#include <cstddef>
#include <string>

#include "rfx/descriptors/cls_base.h"
#include "rfx/types/type_name.h"

namespace trel {

class cls_string_base : public cls_base {
public:
    // Tells cls_reg::typed_lookup to make the descriptor on the first lookup, so strings need no
    // registration beforehand.
    static constexpr bool created_on_lookup = true;

    using cls_base::cls_base;
    ~cls_string_base() override;

    bool is_string() const override { return true; }
    // The length in characters (not bytes) of the string at s.
    virtual std::size_t get_string_size(const void* s) const = 0;
};

template <class S>
class cls_string : public cls_string_base {
public:
    cls_string() : cls_string_base(typeid(S), type_name<S>::name()) {}

    std::size_t get_string_size(const void* s) const override { return static_cast<const S*>(s)->size(); }

    void* create() const override { return new S(); }
    // Builds the string in the caller's storage, which must be large enough and aligned for S; end
    // it with destruct, because destroy would also free p.
    void* create(void* p) const override { return ::new (p) S(); }
    void destroy(void* p) const override { delete static_cast<S*>(p); }
    void destruct(void* p) const override { static_cast<S*>(p)->~S(); }
};

template <>
class cls<std::string> final : public cls_string<std::string> {
public:
    ~cls() override = default;
};

template <>
class cls<std::wstring> final : public cls_string<std::wstring> {
public:
    ~cls() override = default;
};

} // namespace trel
