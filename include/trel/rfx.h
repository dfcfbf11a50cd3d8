#pragma once
// What an application includes to declare its reflected classes and to look
// them up: descriptors, the class registry, identifiers, object ids,
// references, object models and object lists; flattened classes; portable
// type descriptions and the class description versions; layouts of described
// classes, run-time objects, the format visitor and copies between run-time
// and compiled objects.

#include "rfx/types/class_desc_versions.h"
#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_lin_reg.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/descriptors/core_descriptors.h"
#include "rfx/objects/default_object_model.h"
#include "rfx/exceptions.h"
#include "rfx/runtime/ext_node.h"
#include "rfx/runtime/ext_node_class.h"
#include "rfx/runtime/ext_node_containers.h"
#include "rfx/runtime/ext_node_leaf.h"
#include "rfx/runtime/ext_node_pointer.h"
#include "rfx/runtime/format.h"
#include "rfx/runtime/format_rt_object.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/runtime/internalized_primitive.h"
#include "rfx/runtime/internalized_views.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/objects/obj_version.h"
#include "rfx/objects/object_list.h"
#include "rfx/objects/object_model.h"
#include "rfx/objects/object_size.h"
#include "rfx/primitive_cast.h"
#include "rfx/objects/ref.h"
#include "rfx/objects/reference_walk.h"
#include "rfx/runtime/rt_containers.h"
#include "rfx/types/type_desc.h"
#include "rfx/types/type_desc_builtin.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_containers.h"
#include "rfx/types/type_desc_factory.h"
#include "rfx/types/type_desc_mapping.h"
#include "rfx/types/type_desc_set.h"
#include "rfx/types/type_name.h"
