#pragma once
// The hidden password questions of the commands that set a password. An
// answer cut short (^C, the end of the input, the shell ending) is never a
// password: the question raises password_not_entered and the command sends
// nothing.

#include <stdexcept>
#include <string>

#include "shell/terminal/password.h"

namespace trel {
class password;
} // namespace trel

namespace orvane_admin {

class shell;

class password_not_entered : public std::runtime_error {
public:
    password_not_entered() : std::runtime_error("no password was entered") {}
};

// One hidden answer to "<question>" (one '*' per character).
password ask_password(shell& sh, const std::string& question);

// "New <description>:" and "Repeat <description>:"; answers that differ in
// any byte raise std::runtime_error "Passwords do not match".
password ask_new_password(shell& sh, const std::string& description);

// The stored form of a clear text; the clear copy made for it is wiped.
trel::password stored_form(const password& clear);
// The same, except that the empty text gives no password at all: a user
// without one cannot log in until a password is set.
trel::password new_user_password(const password& clear);

} // namespace orvane_admin
