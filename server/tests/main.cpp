/*
 * Runs the linked tests after gtest has taken its flags from argv.
 */
#include <gtest/gtest.h>

#include "trel/rfx.h"
#include "testing/select_tests.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    trel::testkit::select_tests_by_source();
    trel::init();
    return RUN_ALL_TESTS();
}
