/*
 * Runs the linked tests with the protocol and query serializers created after trel::init and
 * before the first test.
 */
#include <gtest/gtest.h>

#include "protocol/protocol_classes.h"
#include "query/query_classes.h"
#include "trel/rfx.h"
#include "testing/select_tests.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    trel::testkit::select_tests_by_source();
    trel::init();
    trel::create_protocol_serializers();
    trel::create_query_serializers();
    return RUN_ALL_TESTS();
}
