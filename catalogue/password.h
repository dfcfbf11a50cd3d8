#pragma once
// Stored password hashes and per-session login proofs.
//
// A password is kept, and sent when a user is created or a password
// changed, as `password`: the 64 lower-case hexadecimal digits of the
// digest of the clear text followed by SALT. A login sends `SessionPwd`, the
// password of (stored hash + the session's object id in 16 upper-case
// hexadecimal digits), so a proof is good for one session only. Server and
// clients compute both the same way, byte for byte, with the platform's
// SHA-256 (whose padding differs from the published one for inputs of 55
// bytes modulo 64); stored hashes depend on every detail, SALT included.

#include <string>

#include "rfx/descriptors/cls.h"
#include "rfx/objects/ref.h"

namespace trel {

class DBSession;

class password {
public:
    static cls<password> kmv_class; // "trel::password"
    static void kmv_class_init(cls<password>& c);

    // Appended to every clear text before hashing: a published constant of
    // the stored and the wire format, not a secret. Changing it invalidates
    // every stored hash.
    static inline const std::string SALT{R"salt(;HxjKLG2t}`C:f6QJC{;anf3pF0uCCRPqX={^LQv~7-xLzMtr(jS{7_M3G}&PKc_RUG7e,;n{7^_BF}q&1G)2uvKL'S}5*i9wx1=Wx==hbuEIUXM69Ask#<|QnnA=7+6~VG`|9MLRc}A0K~o)salt"};

    // The empty hash: no password has been set. It never authenticates.
    password() = default;
    // The hash of clear + SALT; the clear text is not kept.
    explicit password(const std::string& clear);
    // The hash of text itself, without the salt.
    static password hash(const std::string& text);

    // Empty, or 64 lower-case hexadecimal digits.
    const std::string& text() const { return _password; }
    bool empty() const { return _password.empty(); }

    // Byte equality, in time that does not depend on where the texts differ.
    bool operator==(const password& o) const;

private:
    std::string _password;
};

// The text with every ASCII lower-case letter in upper case (what the C
// library's toupper does in the "C" locale); the length does not change.
std::string toupper(const std::string& text);

// Equality of two texts in time that depends only on their lengths.
bool constant_time_equal(const std::string& a, const std::string& b);

class SessionPwd {
public:
    static cls<SessionPwd> kmv_class; // "trel::SessionPwd"
    static void kmv_class_init(cls<SessionPwd>& c);

    // The empty proof.
    SessionPwd() = default;
    // The proof of stored for that session: password(stored hash text + the
    // session's object id as 16 upper-case hexadecimal digits).
    SessionPwd(const ref<DBSession>& session, const password& stored);
    virtual ~SessionPwd();

    const password& proof() const { return _password; }
    // Compared in constant time.
    bool operator==(const SessionPwd& o) const { return _password == o._password; }

private:
    password _password;
};

} // namespace trel
