/*
 * Turns clear texts into salted hashes, and stored hashes into session proofs. password(clear)
 * appends SALT and calls hash(); SessionPwd joins the stored hash to the session's object id and
 * goes through that same constructor, so SALT is appended there too.
 */
#include "catalogue/password.h"

#include <stdexcept>

#include "platform/sha256.h"

namespace trel {

cls<password> password::kmv_class{"trel::password"};
cls<SessionPwd> SessionPwd::kmv_class{"trel::SessionPwd"};

void password::kmv_class_init(cls<password>& c) { c.member(&password::_password, "_password"); }

void SessionPwd::kmv_class_init(cls<SessionPwd>& c) { c.member(&SessionPwd::_password, "_password"); }

password::password(const std::string& clear) : password(hash(clear + SALT)) {}

password password::hash(const std::string& text)
{
    unsigned char digest[sha256::digest_size];
    // An empty hash would compare equal to other empty hashes, so a digest
    // that cannot be made is an error, never an empty password.
    if (sha256()(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest) != 0)
        throw std::runtime_error("password digest failed");
    // Filled through the private member, since the public constructor would append SALT and hash
    // once more.
    password p;
    p._password = sha256_hex(digest);
    return p;
}

bool password::operator==(const password& o) const { return constant_time_equal(_password, o._password); }

std::string toupper(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool constant_time_equal(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // The OR keeps each differing bit and the loop never stops early: "ab" against "ac" leaves 1,
    // so the result is false.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Letter case matters here: an id digit left as "a" instead of "A" would give a different proof.
SessionPwd::SessionPwd(const ref<DBSession>& session, const password& stored)
    : _password(stored.text() + toupper(static_cast<std::string>(session.object_id())))
{
}

SessionPwd::~SessionPwd() = default;

} // namespace trel
