// Stored password hashes and login proofs, against values computed apart
// from this code (tests/data/password_vectors.py writes SHA-256 out with
// the platform's padding): servers, shells and stored catalogues must agree
// on every byte.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "catalogue/password.h"
#include "server/types/DBSession.h"

namespace {

using namespace trel;

// Pins the exact text of salted passwords, plain hashes and session proofs. password::hash digests
// a text as it stands, password(text) digests the text followed by SALT, and SessionPwd digests
// the stored hash, the session id in hex and the salt. The tests go from the salt and the fixed
// digests to relations between the three forms, so a change in order, letter case or length of any
// input shows up as a different text. is_hash_text checks the form that these digests share.
bool is_hash_text(const std::string& s)
{
    if (s.size() != 64)
        return false;
    // Upper-case digits are refused: a proof digests the stored hash as text, so the same hash in
    // another case would give another proof.
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

TEST(password, the_salt_is_144_printable_characters)
{
    // The expected digests depend on this length, as do the block sums in the next test, such as
    // 39 + 144.
    ASSERT_EQ(password::SALT.size(), 144u);
    // The lower bound excludes the blank and, where char is signed, bytes above 127, which are
    // negative there.
    for (char c : password::SALT)
        EXPECT_TRUE(c > ' ' && c < 127) << int(c);
}

struct digest_case {
    const char* name;
    password value;
    const char* expected;
};

TEST(password, hashes_match_the_platform_digest)
{
    // The lengths sit around the edge of a 64-byte block. A marker byte and an 8-byte length
    // follow the text, so 55 + 1 + 8 fills a block exactly. With the salt, 38 characters make 182
    // bytes, 54 modulo 64; 40 make 184, or 56; and 103 make 247, which is 55 again one block
    // further on.
    const digest_case cases[] = {
        {"hash of the empty text", password::hash(""),
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        // 55 and 119 bytes: one more zero block than the published padding.
        {"hash of 55 bytes", password::hash(std::string(55, 'a')),
         "8dae2213be49843815e7ced67d8cbe7da18847dca23ed21b3ad0647012178096"},
        {"hash of 119 bytes", password::hash(std::string(119, 'b')),
         "3b9ab7e4cff87d0218fc3d140c685c74839072dfe67873f1f3d9c66da662c9fa"},
        // The empty clear text hashes the salt alone.
        {"password of the empty text", password(""),
         "b1d429eae9d593047380c711f17f24442ee48916075101c95cb493b9b62f0df1"},
        {"password of 38 characters", password(std::string(38, 'c')),
         "9b1d1493576efdc1566b44f00b5660a11229d2505979713462c3ff89bb74ff4e"},
        // 39 + 144 = 183 bytes, 55 modulo 64.
        {"password of 39 characters", password(std::string(39, 'c')),
         "9e22dd0e7eac188721537b89bd86dcf309026f6d2a78b5b5e8f0aca74c9da104"},
        {"password of 40 characters", password(std::string(40, 'c')),
         "4da65ed86043caa1d84e5a8c585eafc30046d0f8ff52b7b465398e8bec85efe0"},
        {"password of 103 characters", password(std::string(103, 'd')),
         "32b8a90dbb435dbeebf93e896b99c6d13457a3b3c9b38c9e13b92a61816ad633"},
    };
    for (const digest_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.text(), c.expected);
        EXPECT_TRUE(is_hash_text(c.value.text()));
    }
    // The published SHA-256 of the same 183 bytes, which stored hashes must
    // not follow.
    EXPECT_NE(password(std::string(39, 'c')).text(),
              "0559ac5e3cd7eddf9ca96a66cbf5baf52c52d6ab441d77b10c192a8402c9c9b7");
}

TEST(password, salted_and_plain_hashes_differ_and_equality_is_exact)
{
    EXPECT_FALSE(password::hash("secret") == password("secret"));
    // The salt goes after the text; putting it in front would change every stored hash.
    EXPECT_EQ(password("secret").text(), password::hash("secret" + password::SALT).text());
    EXPECT_TRUE(password("secret") == password("secret"));
    EXPECT_FALSE(password("secret") == password("Secret"));
    EXPECT_TRUE(password() == password());
    EXPECT_TRUE(password().empty());
    // No password and a password of empty text are different things: the first has no hash, the
    // second has the hash of the salt.
    EXPECT_FALSE(password() == password(""));
}

TEST(password, toupper_and_constant_time_equal)
{
    EXPECT_EQ(toupper("000000000000001a"), "000000000000001A");
    EXPECT_EQ(toupper("fedcba9876543210"), "FEDCBA9876543210");
    EXPECT_EQ(toupper("Mixed-case_text z"), "MIXED-CASE_TEXT Z");
    EXPECT_EQ(toupper(""), "");
    // 0xE9 is a lower-case letter in Latin-1, yet it has to come back unchanged.
    const std::string high("\xe9\xff");
    EXPECT_EQ(toupper(high), high);

    struct eq_case {
        std::string a, b;
        bool equal;
    };
    // The texts differ at the end, at the start, in length and behind a zero byte. A comparison
    // that stopped at the zero would call the last pair equal.
    const eq_case cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "xbc", false},
        {"abc", "ab", false},
        {std::string("a\0c", 3), std::string("a\0d", 3), false},
    };
    for (const eq_case& c : cases)
        EXPECT_EQ(constant_time_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(session_proof, binds_the_stored_hash_to_one_session)
{
    const password stored("secret");
    const ref<DBSession> s1a(obj_id(0x1a));
    const ref<DBSession> s1b(obj_id(0x1b));
    // An id with its top bit set, using all sixteen hex digits, letters included.
    const ref<DBSession> high(obj_id(0xfedcba9876543210));

    // stored hash + "000000000000001A" + salt: the id in upper case.
    EXPECT_EQ(SessionPwd(s1a, stored).proof().text(),
              "2b0389b2c6de5ec2217193f93e32b5d919dae6c82c99142075c0aba2579c0a1d");
    EXPECT_EQ(SessionPwd(s1b, stored).proof().text(),
              "f95f9a70c03242ca53c1d00222f2de916a3dfc3a5230bc75b8ea27af0b43e53c");
    EXPECT_EQ(SessionPwd(high, stored).proof().text(),
              "1325815637e2cb3e704ef9a510fdc96ec40e30690759ec1e49a280a5b00f546e");
    // password appends the salt itself, so the proof is the password of the stored hash followed
    // by the id. The id is padded to sixteen digits: 0x1a becomes "000000000000001A".
    EXPECT_EQ(SessionPwd(s1a, stored).proof(), password(stored.text() + "000000000000001A"));

    EXPECT_TRUE(SessionPwd(s1a, stored) == SessionPwd(s1a, stored));
    EXPECT_FALSE(SessionPwd(s1a, stored) == SessionPwd(s1b, stored));
    // Same session, other password: both parts have to match for two proofs to be equal.
    EXPECT_FALSE(SessionPwd(s1a, stored) == SessionPwd(s1a, password("Secret")));
    EXPECT_TRUE(SessionPwd().proof().empty());
}

} // namespace
