/*
 * Defines the position's class descriptor and registers its single value as a member.
 */
#include "rfx/kmv_stream_pos.h"

#include "rfx/descriptors/cls.h"

namespace trel {

cls<kmv_stream_pos> kmv_stream_pos::kmv_class("trel::kmv_stream_pos");

void kmv_stream_pos::kmv_class_init(cls<kmv_stream_pos>& c) { c.member(&kmv_stream_pos::_pos, "_pos"); }

} // namespace trel
