/*
 * A filter in front of another text format that replaces an object id's class with one string
 * value. class_begin recognises the id class and raises in_id_; until class_end lowers it, the
 * member events are dropped and the value overloads store the number in id_ instead of forwarding
 * it. The target format thus never learns that a class was there.
 */
#include "shell/print/object_id_text.h"

#include <type_traits>

#include "rfx/descriptors/cls_reg.h"
#include "rfx/types/type_desc.h"

namespace orvane_admin {

void object_id_text::classmembers_begin()
{
    if (!in_id_)
        to_.classmembers_begin();
}

void object_id_text::classmember_begin(const trel::class_member& member)
{
    if (!in_id_)
        to_.classmember_begin(member);
}

void object_id_text::classmember_end(const trel::class_member& member, bool more)
{
    if (!in_id_)
        to_.classmember_end(member, more);
}

void object_id_text::classmembers_end()
{
    if (!in_id_)
        to_.classmembers_end();
}

void object_id_text::class_begin(const trel::type_desc& cls)
{
    if (cls.id() == trel::cls_reg::get_cls<trel::obj_id>().clsid()) {
        in_id_ = true;
        // Reset here so that an id whose number never arrives prints as zero, not as the id before
        // it.
        id_ = 0;
        return;
    }
    to_.class_begin(cls);
}

void object_id_text::class_end()
{
    if (!in_id_) {
        to_.class_end();
        return;
    }
    // The matching class_begin was held back, so class_end must be too, or the target would close
    // a class it never opened.
    in_id_ = false;
    to_.value(static_cast<std::string>(trel::obj_id(id_)));
}

namespace {

// Keeps the number of an object id; false for any other value.
template <class T>
bool kept_id(bool in_id, std::uint64_t& id, const T& v)
{
    // Tested at compile time, so the cast is not built for floating-point types; they reach the
    // final return and are forwarded.
    if constexpr (std::is_integral_v<T>) {
        if (in_id) {
            id = static_cast<std::uint64_t>(v);
            return true;
        }
    }
    return false;
}

} // namespace

// An object id's number is its one member; every other value passes.
#define TREL_ID_TEXT_VALUE(T)                                                                                \
    void object_id_text::value(T v)                                                                          \
    {                                                                                                        \
        if (!kept_id(in_id_, id_, v))                                                                        \
            to_.value(v);                                                                                    \
    }
TREL_PRIMITIVE_TYPES(TREL_ID_TEXT_VALUE)
#undef TREL_ID_TEXT_VALUE

} // namespace orvane_admin
