#pragma once
// Raw pointers, smart references ref<T> and object references obj_ref, each
// written as the object id of its target (16 hexadecimal digits, the null id
// for none) in the text of the enclosing element.
//
// Writing a pointer or an object reference queues its target, which the
// document writer adds later as an object element of its own; a smart
// reference queues nothing. Reading a pointer or an object reference queues
// the field, which the reader sets once the whole document is read; the
// target the field held before is detached and destroyed when the read ends.
// Reading a smart reference retargets it at once.

#include "srl/xml/srl_node.h"

namespace trel {

class srl_node_ptr final : public srl_node {
public:
    using srl_node::srl_node;

    bool can_externalize(const cls_base& cls) const override;
    bool can_internalize(const cls_id& stored, const cls_base& cls) const override;
    void externalize(std::ostream& os, const cls_base& cls, const void* value) override;
    void internalize(std::istream& is, const external_class_desc& stored, const cls_base& cls, void* value) override;
};

class srl_node_ref final : public srl_node {
public:
    using srl_node::srl_node;

    bool can_externalize(const cls_base& cls) const override;
    bool can_internalize(const cls_id& stored, const cls_base& cls) const override;
    void externalize(std::ostream& os, const cls_base& cls, const void* value) override;
    void internalize(std::istream& is, const external_class_desc& stored, const cls_base& cls, void* value) override;
};

class srl_node_objref final : public srl_node {
public:
    using srl_node::srl_node;

    bool can_externalize(const cls_base& cls) const override;
    bool can_internalize(const cls_id& stored, const cls_base& cls) const override;
    void externalize(std::ostream& os, const cls_base& cls, const void* value) override;
    void internalize(std::istream& is, const external_class_desc& stored, const cls_base& cls, void* value) override;
};

} // namespace trel
