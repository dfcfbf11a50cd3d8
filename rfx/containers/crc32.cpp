/*
 * Describes crc32 for storage, with its raw register as the one member.
 */
#include "rfx/containers/crc32.h"

#include "rfx/descriptors/cls.h"

namespace trel {

cls<crc32> crc32::kmv_class("trel::crc32");

void crc32::kmv_class_init(cls<crc32>& c) { c.member(&crc32::_crc, "_crc"); }

} // namespace trel
