/*
 * Gives the virtual destructor its single out-of-line definition.
 */
#include "srl/exception_kmv_srl_base.h"

namespace trel {

exception_kmv_srl_base::~exception_kmv_srl_base() = default;

} // namespace trel
