#pragma once
// The serializer id lives with the reflection core, whose class registry keys
// a map by it; this name stays for the code that meets it as a part of the
// serialization library.
#include "rfx/srl_id.h"
