/*
 * Runs the model test on 16-place string keys with cache sizes 1000 and 32.
 */
#include "btree/tests/btree_model.h"

namespace trel::btree_test {
namespace {

TEST(BtreeModel, StringKeysDefaultCache) { run_model<string_tree>(1000, string_key, 3); }
TEST(BtreeModel, StringKeysSmallCache) { run_model<string_tree>(32, string_key, 4); }

} // namespace
} // namespace trel::btree_test
