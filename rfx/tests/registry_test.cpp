#include <gtest/gtest.h>

#include "test_classes.h"

TEST(smoke, lookup)
{
    EXPECT_EQ(&trel::cls_reg::get_cls<rfx_test::grandchild>(), &rfx_test::grandchild::kmv_class);
}
