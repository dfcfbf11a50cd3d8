#include "srl/xml/chr_cvt.h"

namespace trel {

chr_cvt::~chr_cvt() = default;

} // namespace trel
