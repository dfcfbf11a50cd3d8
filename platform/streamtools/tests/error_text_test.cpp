/*
 * Pins the exact wording of socket error text, from the bare code-to-name lookups up to the
 * exceptions that carry it. Errno values and resolver codes go through separate lookups, so the
 * same number can get a different name in each. The exception checks run one template over the
 * socket exception classes and expect the same strings as the formatting functions. Descriptions
 * registered through error_desc are shared by the whole process rather than held by a client, so
 * the last test depends on the order of its steps.
 */
#include "platform/streamtools/client.h"
#include "platform/streamtools/error_desc.h"
#include "platform/streamtools/error_text.h"
#include "platform/streamtools/socket_exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace {

using namespace streamtools;

// The expected form is "error in CALL: NAME (CODE)". An unlisted code keeps its number and sign,
// so -22 ends in "(-22)"; 0 is treated as unlisted too, not as success. An empty call name is not
// special: it leaves "error in : " with its space.
TEST(ErrorText, Sockerr2strNamesTheCallTheErrorAndTheCode) {
    struct row {
        const char* call;
        int code;
        const char* text;
    };
    const row rows[] = {
        {"bind", 98, "error in bind: EADDRINUSE (98)"},
        {"connect", 111, "error in connect: ECONNREFUSED (111)"},
        {"accept", 4, "error in accept: Unknown error (4)"}, // EINTR is not in the table
        {"inet_ntoa", -1, "error in inet_ntoa: Unknown error (-1)"},
        {"shutdown", 107, "error in shutdown: ENOTCONN (107)"},
        {"close", 9, "error in close: EBADF (9)"},
        {"socket", 0, "error in socket: Unknown error (0)"},
        {"listen", 116, "error in listen: Unknown error (116)"},
        {"sockopt", -22, "error in sockopt: Unknown error (-22)"},
        {"", 2, "error in : ENOENT (2)"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(sockerr2str(r.call, r.code), r.text) << r.call << " " << r.code;
}

TEST(ErrorText, EstrKnowsExactlyTheTwentySixNames) {
    // The numbers are written out rather than taken from the errno macros, so the table holds the
    // Linux values whatever the headers say.
    const std::pair<int, const char*> known[] = {
        {2, "ENOENT"},        {9, "EBADF"},         {11, "EAGAIN"},        {13, "EACCES"},
        {14, "EFAULT"},       {20, "ENOTDIR"},      {28, "ENOSPC"},        {36, "ENAMETOOLONG"},
        {40, "ELOOP"},        {71, "EPROTO"},       {88, "ENOTSOCK"},      {92, "ENOPROTOOPT"},
        {95, "EOPNOTSUPP"},   {97, "EAFNOSUPPORT"}, {98, "EADDRINUSE"},    {99, "EADDRNOTAVAIL"},
        {100, "ENETDOWN"},    {101, "ENETUNREACH"}, {106, "EISCONN"},      {107, "ENOTCONN"},
        {110, "ETIMEDOUT"},   {111, "ECONNREFUSED"}, {112, "EHOSTDOWN"},   {113, "EHOSTUNREACH"},
        {114, "EALREADY"},    {115, "EINPROGRESS"},
    };
    int named = 0;
    // The range runs past both ends of the table, so the gaps are checked as well as the names: 11
    // must give EAGAIN, while 12 matches no entry and must stay "Unknown error".
    for (int code = -5; code <= 300; ++code) {
        std::string expected = "Unknown error";
        for (const auto& [c, name] : known)
            if (c == code)
                expected = name;
        EXPECT_EQ(estr(code), expected) << code;
        named += expected != "Unknown error";
    }
    // Guards the table itself: an entry repeating a code, or lying outside -5 to 300, would leave
    // the count below 26 although every comparison above passed.
    EXPECT_EQ(named, 26);
}

TEST(ErrorText, ResolverCodesHaveTheirOwnNames) {
    // Only 1 to 4 have names; 0 and 5 check the two edges of that range.
    const std::pair<int, const char*> rows[] = {
        {-1, "Unknown error"}, {0, "Unknown error"},  {1, "HOST_NOT_FOUND"}, {2, "TRY_AGAIN"},
        {3, "NO_RECOVERY"},    {4, "NO_DATA"},        {5, "Unknown error"},
    };
    for (const auto& [code, name] : rows)
        EXPECT_STREQ(h_err_msg(code), name) << code;
    EXPECT_EQ(hosterr2str("gethostbyname", 1), "error in gethostbyname: HOST_NOT_FOUND (1)");
    EXPECT_EQ(hosterr2str("gethostbyname", 2), "error in gethostbyname: TRY_AGAIN (2)");
    EXPECT_EQ(hosterr2str("gethostbyname", -1), "error in gethostbyname: Unknown error (-1)");
}

// Every exception of the family carries its text and is caught as the family
// and as the system's root exception.
template <class E>
void check_family_member(const char* call, int code, const std::string& text) {
    // Catching by reference keeps the thrown object whole, so typeid sees its real class; a class
    // outside the family would miss this handler and fail the test as an uncaught exception.
    try {
        throw E(call, code);
    } catch (const exception_socket_error& e) {
        EXPECT_EQ(typeid(e), typeid(E));
        EXPECT_EQ(std::string(e.what()), text);
        // This conversion compiles only while the root is a single, unambiguous base of the
        // family, so a second path to it in the hierarchy would break the build here.
        const trel::exception& root = e;
        EXPECT_EQ(std::string(root.what()), text) << "what() is virtual through the root";
        const exception_streamtools_base& base = e;
        EXPECT_EQ(std::string(base.what()), text);
    }
    // A throw may construct the exception in place without copying it, so the copy constructor is
    // exercised separately.
    E original(call, code);
    E copy(original);
    EXPECT_EQ(std::string(copy.what()), text);
}

// The class must be named in each call because E cannot be deduced from the arguments. The class
// settles which names a code gets, while the call name in the text is whatever the caller passes.
TEST(SocketExceptions, EachClassCarriesItsMessage) {
    check_family_member<exception_socket_socket>("socket", 97, "error in socket: EAFNOSUPPORT (97)");
    check_family_member<exception_socket_sockopt>("sockopt", 92, "error in sockopt: ENOPROTOOPT (92)");
    check_family_member<exception_socket_inet_ntoa>("inet_ntoa", -1, "error in inet_ntoa: Unknown error (-1)");
    check_family_member<exception_socket_inet_ntop>("inet_ntop", 97, "error in inet_ntop: EAFNOSUPPORT (97)");
    check_family_member<exception_socket_bind>("bind", 98, "error in bind: EADDRINUSE (98)");
    check_family_member<exception_socket_listen>("listen", 95, "error in listen: EOPNOTSUPP (95)");
    check_family_member<exception_socket_accept>("accept", 4, "error in accept: Unknown error (4)");
    check_family_member<exception_socket_connect>("connect", 111, "error in connect: ECONNREFUSED (111)");
    check_family_member<exception_socket_shutdown>("shutdown", 107, "error in shutdown: ENOTCONN (107)");
    check_family_member<exception_socket_close>("close", 9, "error in close: EBADF (9)");
    // A resolver code is named with the resolver's names, not as an errno:
    // 2 is TRY_AGAIN here, not ENOENT.
    check_family_member<exception_socket_gethostbyname>("gethostbyname", 2,
                                                         "error in gethostbyname: TRY_AGAIN (2)");
}

TEST(SocketExceptions, RootTextOfTheLibraryBaseIsEmpty) {
    exception_streamtools_base base;
    // A string comparison also tells an empty text from a null pointer, so what() has to return a
    // real string here.
    EXPECT_STREQ(base.what(), "");
}

// A client whose streams are never made: only the error text is used here.
class text_only_client : public client_base {
public:
    int socket_read_error() const override { return 0; }
    int socket_write_error() const override { return 0; }

protected:
    // These do nothing, so the client has no streams to take an error from and the text must come
    // from the code passed in.
    void create_in(int) override {}
    void create_out(int) override {}
    void apply_flags() override {}
};

TEST(ErrorText, SocketErrorStringUsesRegisteredDescriptions) {
    text_only_client client;
    // The fallback wording differs from that of estr: the number follows the words without
    // parentheses.
    EXPECT_EQ(client.socket_error_string(5), "Unknown error code 5");
    EXPECT_EQ(client.socket_error_string(-3), "Unknown error code -3");

    // The client already exists at this point, so the expected text shows that descriptions are
    // looked up when asked for, not captured at construction. Nothing here removes the entry
    // afterwards, so another test in this program should use a different code.
    error_desc::add(error_desc(70001, "E_TEST", "first text"));
    EXPECT_EQ(client.socket_error_string(70001), "E_TEST (70001) first text");
    // Adding a code again replaces its description instead of being ignored or rejected.
    error_desc::add(error_desc(70001, "E_TEST", "replaced text"));
    EXPECT_EQ(client.socket_error_string(70001), "E_TEST (70001) replaced text");
    // The neighbouring code stays unknown, so a registration covers its own number only.
    EXPECT_EQ(client.socket_error_string(70002), "Unknown error code 70002");
}

} // namespace
