/*
 * Keeps one process-wide flag that stays set until clear(); relaxed order is enough because no
 * other data is passed along with it.
 */
#include "platform/CStopRequest.h"

#include <atomic>

namespace {

std::atomic<bool> g_bRaised{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only store a lock-free flag");

}  // namespace

void CStopRequest::raise() noexcept {
    g_bRaised.store(true, std::memory_order_relaxed);
}

bool CStopRequest::isRaised() noexcept {
    return g_bRaised.load(std::memory_order_relaxed);
}

void CStopRequest::clear() noexcept {
    g_bRaised.store(false, std::memory_order_relaxed);
}
