#include "proto/filter/log.h"

#include <atomic>

namespace filter::kql {
namespace {
std::atomic<KQLLogger*> g_logger{nullptr};
}

void SetLogger(KQLLogger* logger) { g_logger.store(logger, std::memory_order_release); }
KQLLogger* Logger() { return g_logger.load(std::memory_order_acquire); }

}  // namespace filter::kql
