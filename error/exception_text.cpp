/*
 * Turns an exception into words for a user and a type into its readable name. An exception's own
 * what() comes first, then a fixed sentence chosen by its class, then a general one, so the result
 * is never empty. Type names are demangled once and remembered per thread, which needs no lock.
 */
#include "error/exception_text.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>
#include <unordered_map>

#include "error/client_exceptions.h"
#include "error/exception_odb_base.h"
#include "error/server_exceptions.h"

namespace trel {

std::string type_text(const std::type_info& type)
{
    // Asked for the same few types again and again (the reporters of log
    // lines): each thread keeps its answers.
    thread_local std::unordered_map<const std::type_info*, std::string> known;
    // The key is the address of the type_info, which lives as long as the program. Should one type
    // have two such objects, it merely gets two entries.
    if (const auto it = known.find(&type); it != known.end())
        return it->second;
    const char* raw = type.name();
    // In the GNU ABI a leading '*' only marks names to be compared by address. It is not part of
    // the encoded name, and the demangler would reject it.
    if (*raw == '*')
        ++raw;
    int status = 0;
    // The demangler returns a buffer from malloc, so it must be released with free and not with
    // delete. When it fails, the raw name is used instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    std::string text = status == 0 && name ? std::string(name.get()) : std::string(raw);
    // Bounds the memory each thread holds: after 256 types, a further one is still answered but
    // demangled again on every call.
    if (known.size() < 256)
        known.emplace(&type, text);
    return text;
}

namespace {

// The cast to a pointer gives null on a mismatch instead of throwing, and it also accepts classes
// derived from E.
template <class E>
bool is(const std::exception& failure)
{
    return dynamic_cast<const E*>(&failure) != nullptr;
}

// What the exceptions that carry no text mean, in words: their class alone
// tells a user nothing, and a class name is no message.
const char* words_for(const std::exception& failure)
{
    // The first match wins, so a class derived from another one in this chain would have to be
    // tested before it.
    if (is<exception_auth_fail>(failure))
        return "The login was refused";
    if (is<exception_serverauth_failed>(failure))
        return "The password given is not the user's current password";
    if (is<exception_session_expired>(failure))
        return "The session has expired";
    if (is<exception_invalid_session_id>(failure))
        return "The server does not know the session";
    if (is<exception_invalid_session_address>(failure))
        return "The session belongs to a connection from another address";
    if (is<exception_session_already_in_use>(failure))
        return "This address holds as many sessions without a login as the server allows";
    if (is<exception_session_not_init>(failure))
        return "The session is not logged in";
    if (is<exception_session_already_connected>(failure))
        return "The session is already connected to a database";
    if (is<exception_session_already_authenticated>(failure))
        return "The session is already logged in";
    if (is<exception_named_object_does_not_exist>(failure))
        return "No object has that name";
    if (is<exception_concurrent_update>(failure))
        return "Another transaction changed the object first";
    if (is<exception_assert_failed>(failure))
        return "A consistency check of the server failed (its log names it)";
    if (is<exception_unexpected_object_in_stream>(failure))
        return "The server found no valid record where the next one should begin";
    if (is<incompatible_type_for_field_index>(failure))
        return "A stored value does not fit the index's key type, or its record cannot be read";
    if (is<exception_already_locked>(failure))
        return "The object is locked by another session";
    if (is<exception_path_not_dir>(failure))
        return "The path is not a directory";
    if (is<exception_path_does_not_exist>(failure))
        return "The path does not exist";
    if (is<exception_openfile_failed>(failure))
        return "The server could not open a file";
    if (is<exception_opendir_failed>(failure))
        return "The server could not open a directory";
    if (is<exception_unknown_objects_requested>(failure) || is<exception_unknown_objects>(failure))
        return "The database holds no object of an id asked for";
    if (is<exception_referencing_unknown_objects>(failure))
        return "The objects refer to objects the database does not hold";
    // Null tells exception_text() to fall back on its general sentences.
    return nullptr;
}

} // namespace

std::string exception_text(const std::exception& e)
{
    // An exception_concurrent_update with a reason shows its own composed text here; one without a
    // reason has an empty what() and gets its sentence from words_for().
    std::string text = e.what();
    if (!text.empty())
        return text;
    if (const char* words = words_for(e))
        return words;
    return is<exception_odb_base>(e) ? "The server refused the request without saying why" : "The cause is not known";
}

} // namespace trel
