#pragma once
// How a command reports a failure it caught, in words: the failure's
// message, which for the server's refusals and the client library's
// failures is a sentence; an exception that carries no text says what it
// means in words. A class name is never shown. A socket that failed says
// why as the system words it ("Connection refused"); a request stopped
// because the user interrupted it is "Interrupted.".

#include <exception>
#include <string>

namespace streamtools {
class exception_socket_error;
}

namespace orvane_admin {

std::string failure_text(const std::exception& failure);

// How far a deletion committed through the catalogue got before it failed.
enum class deletion_stage {
    not_deleted, // nothing was sent, or the server still has it
    sent,        // the commit went out and failed or had no answer
    acknowledged // the server committed it; what came after failed
};

// The error line of a deletion (subject: "Database 'name'") that failed:
// "was NOT deleted" only where that is known. A commit whose connection
// ended before the answer may have taken effect, and one acknowledged did.
std::string deletion_failure_text(const std::string& subject, deletion_stage stage, const std::exception& failure);

// What a failed socket call means, as the system words its error ("Connection
// refused", "no host has that name").
std::string socket_words(const streamtools::exception_socket_error& failure);

} // namespace orvane_admin
