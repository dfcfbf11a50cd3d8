/*
 * Tells by an exception's dynamic type whether it is on a fixed list of refusals.
 */
#include "server/expected_refusal.h"

#include "error/server_exceptions.h"

namespace trel {

namespace {

template <class... Refusal>
bool one_of(const std::exception& e)
{
    // Stops at the first type that matches. The cast is on a pointer, so a mismatch gives null
    // instead of throwing, and classes derived from a listed one match too.
    return (... || (dynamic_cast<const Refusal*>(&e) != nullptr));
}

} // namespace

bool expected_refusal(const std::exception& e)
{
    return one_of<exception_concurrent_update, exception_unknown_objects, exception_unknown_objects_requested,
                  exception_referencing_unknown_objects, exception_named_object_does_not_exist,
                  exception_typeindex_not_found, exception_index_not_found, exception_field_not_member_of_type,
                  exception_serverauth_failed, exception_operation_cancelled, exception_invalid_regex,
                  exception_access_refused, exception_database_dropped, exception_session_ended,
                  exception_name_taken>(e);
}

} // namespace trel
