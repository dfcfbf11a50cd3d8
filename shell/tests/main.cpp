/*
 * Runs the linked GoogleTest cases after one call of trel::init().
 */
#include <gtest/gtest.h>

#include "trel/rfx.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    trel::init();
    return RUN_ALL_TESTS();
}
