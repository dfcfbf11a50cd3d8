// The main of the test programs that bring none of their own.
#include <gtest/gtest.h>

#include "testing/select_tests.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    trel::testkit::select_tests_by_source();
    return RUN_ALL_TESTS();
}
