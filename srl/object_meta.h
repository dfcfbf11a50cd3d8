#pragma once
// A record's header data lives with the reflection core, whose object models
// hand it out; this name stays for the code that meets it as a part of the
// serialization library.
#include "rfx/objects/object_meta.h"
