#include "client/ClientIf.h"

namespace trel {

ClientIf::~ClientIf() = default;

} // namespace trel
