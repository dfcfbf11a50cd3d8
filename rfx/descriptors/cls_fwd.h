#pragma once
// Forward declarations of the reflection core.

namespace trel {

class cls_base;
class cls_class_base;
class cls_reg;
class mbr_base;
template <class M, class T>
class mbr;
template <class T>
class cls_creator_base;
template <class T>
class cls_creator;

// The descriptor of T. The primary template describes reflected classes;
// every other family of types (primitives, strings, arrays, containers,
// pointers, references) is a specialisation declared in its own header and
// included by "rfx/descriptors/cls.h".
template <class T>
class cls;

class object_model;
class post_walk;
class type_desc;
class version_handler;

} // namespace trel
