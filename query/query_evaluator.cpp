/*
 * Keeps the process's one evaluator pointer, unowned, and pairs a release store with an acquire
 * load so that readers see it fully built.
 */
#include "query/query_evaluator.h"

#include <atomic>

namespace trel {

namespace {

std::atomic<query_evaluator*> installed_evaluator{nullptr};

} // namespace

query_evaluator::~query_evaluator() = default;

query_evaluator* query_evaluator::installed() { return installed_evaluator.load(std::memory_order_acquire); }

void query_evaluator::install(query_evaluator* evaluator)
{
    installed_evaluator.store(evaluator, std::memory_order_release);
}

} // namespace trel
