#pragma once
// What an application includes to declare its reflected classes and to look
// them up: descriptors, the class registry, identifiers and object ids.

#include "rfx/cls.h"
#include "rfx/cls_reg.h"
#include "rfx/core_descriptors.h"
#include "rfx/exceptions.h"
#include "rfx/obj_id.h"
#include "rfx/obj_version.h"
#include "rfx/type_name.h"
