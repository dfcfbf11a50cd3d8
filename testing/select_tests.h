#pragma once
// Several ctest entries can share one test program (its sources compile as
// one unit, so what they share is made once); each entry runs the tests of
// its own source files.

namespace trel::testkit {

// Narrows GoogleTest's filter to the tests defined in the files that
// TREL_TEST_SOURCES lists (paths from the top of the source tree, separated
// by ','), keeping any --gtest_filter given as well. Without the variable it
// changes nothing. Call between testing::InitGoogleTest and RUN_ALL_TESTS;
// a list that names no test of the program ends the program with an error.
void select_tests_by_source();

}  // namespace trel::testkit
