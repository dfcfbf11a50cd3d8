/*
 * Carries a server exception to the client and throws it there as a typed C++ exception. The reply
 * owns the heap object, and what the table throws is a copy, so a caught exception outlives the
 * reply. Raising tries the exception's own raise() first and then a fixed list of types searched
 * by dynamic_cast.
 */
#include "protocol/ResponseFailedException.h"

#include "error/server_exceptions.h"

namespace trel {

cls<ResponseFailedException> ResponseFailedException::kmv_class{"trel::ResponseFailedException"};

void ResponseFailedException::kmv_class_init(cls<ResponseFailedException>& c)
{
    c.base<ResponseFailed>();
    c.member(&ResponseFailedException::_exception, "_exception");
}

ResponseFailedException::ResponseFailedException() = default;

ResponseFailedException::ResponseFailedException(const ref<DBSession>& session, exception_odb_base* carried)
    : ResponseFailed(session), _exception(carried)
{
}

// Deleting null is harmless, and since Response forbids copying, no second reply can hold the same
// pointer through a copy.
ResponseFailedException::~ResponseFailedException() { delete _exception; }

void ResponseFailedException::rethrow() const
{
    if (!_exception)
        return;
    // Every class that travels raises itself, also those the table lacks.
    _exception->raise();
    // Reached only when raise() returned instead of throwing. If the table has no match either,
    // rethrow() returns normally, so a caller cannot take the throw for granted.
    rethrow_by_table(*_exception);
}

namespace {

// The cast also matches classes derived from E, and the throw then copies only the E part, so the
// catcher sees E and not the derived class.
template <class E>
void raise_if(const exception_odb_base& e)
{
    if (const E* p = dynamic_cast<const E*>(&e))
        throw E(*p);
}

// The comma fold runs the checks from left to right, and the first match leaves by throwing. An
// object that matches both the third and the tenth type is thrown as the third.
template <class... E>
void raise_first(const exception_odb_base& e)
{
    (raise_if<E>(e), ...);
}

} // namespace

void rethrow_by_table(const exception_odb_base& e)
{
    // Order matters: a base listed ahead of a class derived from it would take that class's
    // objects.
    raise_first<exception_unknown, exception_already_locked, exception_path_not_dir, exception_path_does_not_exist,
                exception_session_not_init, exception_session_already_connected,
                exception_session_already_authenticated, exception_named_object_does_not_exist,
                exception_unexpected_object_in_stream, exception_unknown_objects_requested, exception_concurrent_update,
                exception_assert_failed, exception_openfile_failed, exception_opendir_failed,
                exception_objectmodel_not_found, exception_select_incompatible_type,
                exception_index_type_not_primitive, incompatible_type_for_field_index, exception_typeindex_not_found,
                exception_field_not_member_of_type, exception_invalid_regex, exception_ambiguous_fieldname,
                exception_typeindex_init_error, exception_fieldindex_init_error, exception_unknown_objects,
                exception_serverauth_failed, exception_referencing_unknown_objects, exception_session_expired,
                exception_invalid_session_address, exception_invalid_session_id, exception_session_already_in_use,
                exception_not_yet_implemented, exception_operation_cancelled, exception_reading_file,
                exception_unexpected_stream_pos, exception_reading_index, exception_corrupt_index_file,
                exception_database_limits_exceeded>(e);
}

} // namespace trel
