// A program that forgot trel::init(): its connect says so in words, before
// anything goes out. A program of its own, whose main does not call it.

#include <gtest/gtest.h>

#include <string>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/client_errors.h"
#include "client/odb.h"

namespace uninitialised_test {

TEST(Uninitialised, AConnectSaysTheLibraryIsNotInitialised)
{
    trel::odb db;
    // Nothing listens on port 1: a connect that went ahead would fail there
    // in other words.
    try {
        db.connect("127.0.0.1", 1, trel::database_name("shop"), trel::user_id("ann"), trel::password("secret"));
        ADD_FAILURE() << "no exception";
    } catch (const trel::exception_library_not_initialised& e) {
        EXPECT_EQ(std::string(e.what()), "The trel library is not initialised: call trel::init() once at the start "
                                         "of main, before connecting.");
    }
    EXPECT_FALSE(db.is_connected());
}

} // namespace uninitialised_test

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
