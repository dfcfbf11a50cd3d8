#pragma once
// What an application includes to declare its reflected classes and to look
// them up: descriptors, the class registry, identifiers, object ids,
// references, object models and object lists; flattened classes; portable
// type descriptions and the class description versions; layouts of described
// classes, run-time objects, the format visitor and copies between run-time
// and compiled objects.

#include "rfx/class_desc_versions.h"
#include "rfx/cls.h"
#include "rfx/cls_lin_reg.h"
#include "rfx/cls_reg.h"
#include "rfx/core_descriptors.h"
#include "rfx/default_object_model.h"
#include "rfx/exceptions.h"
#include "rfx/ext_node.h"
#include "rfx/ext_node_class.h"
#include "rfx/ext_node_containers.h"
#include "rfx/ext_node_leaf.h"
#include "rfx/ext_node_pointer.h"
#include "rfx/format.h"
#include "rfx/format_rt_object.h"
#include "rfx/internalized_instance.h"
#include "rfx/internalized_primitive.h"
#include "rfx/internalized_views.h"
#include "rfx/obj_id.h"
#include "rfx/obj_ref.h"
#include "rfx/obj_version.h"
#include "rfx/object_list.h"
#include "rfx/object_model.h"
#include "rfx/object_size.h"
#include "rfx/primitive_cast.h"
#include "rfx/ref.h"
#include "rfx/reference_walk.h"
#include "rfx/rt_containers.h"
#include "rfx/type_desc.h"
#include "rfx/type_desc_builtin.h"
#include "rfx/type_desc_class.h"
#include "rfx/type_desc_containers.h"
#include "rfx/type_desc_factory.h"
#include "rfx/type_desc_mapping.h"
#include "rfx/type_desc_set.h"
#include "rfx/type_name.h"
