#pragma once
// Failures of a request that are the normal answer to what a client asked:
// a stale version (two clients racing on one object), ids that are unknown
// or erased, a name, class or index that is not there, a wrong password, a
// cancelled request, a pattern refused or too costly to match, a right the
// user lacks now, a dropped database or user, a name that is taken. The
// command loop logs them at info, once, with the session; the error category
// is kept for faults of the server or its files.

#include <exception>

namespace trel {

bool expected_refusal(const std::exception& e);

} // namespace trel
