/*
 * Runs the model test on int keys with cache sizes 1000 and 32.
 */
#include "btree/tests/btree_model.h"

namespace trel::btree_test {
namespace {

TEST(BtreeModel, IntKeysDefaultCache) { run_model<int_tree>(1000, int_key, 1); }
TEST(BtreeModel, IntKeysSmallCache) { run_model<int_tree>(32, int_key, 2); }

} // namespace
} // namespace trel::btree_test
