/*
 * Checks that the root exception has an empty text by default, keeps a given one in copies of its
 * own, and gives it through std::exception as well.
 */
#include "error/exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Exception, KeepsItsTextThroughCopiesAndCatchAsStd) {
    trel::exception empty;
    EXPECT_STREQ(empty.what(), "");

    trel::exception e("disk full: /data");
    trel::exception copy(e);
    EXPECT_STREQ(copy.what(), "disk full: /data");
    EXPECT_NE(copy.what(), e.what()) << "a copy owns its own text";

    try {
        throw trel::exception("boom");
    } catch (const std::exception& caught) {
        EXPECT_STREQ(caught.what(), "boom");
    }
}

} // namespace
