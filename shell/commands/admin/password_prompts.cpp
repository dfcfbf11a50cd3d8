/*
 * Asks for passwords without showing them and converts clear text into the stored form. Both
 * questions of ask_new_password go through ask_password, so a cut-short answer to either one
 * throws before the two are compared.
 */
#include "shell/commands/admin/password_prompts.h"

#include <algorithm>

#include "catalogue/password.h"
#include "shell/shell.h"

namespace orvane_admin {

password ask_password(shell& sh, const std::string& question)
{
    answer typed = sh.hidden(question, true, false, "");
    if (!typed.complete())
        throw password_not_entered();
    // The move is spelled out because a member of a local object, unlike the object itself, is not
    // moved implicitly on return.
    return std::move(typed.text);
}

password ask_new_password(shell& sh, const std::string& description)
{
    password first = ask_password(sh, "New " + description + ":");
    const password second = ask_password(sh, "Repeat " + description + ":");
    if (first.view() != second.view())
        throw std::runtime_error("Passwords do not match");
    return first;
}

trel::password stored_form(const password& clear)
{
    std::string text(clear.view());
    const trel::password hashed(text);
    std::fill(text.begin(), text.end(), '\0');
    return hashed;
}

trel::password new_user_password(const password& clear)
{
    return clear.view().empty() ? trel::password() : stored_form(clear);
}

} // namespace orvane_admin
