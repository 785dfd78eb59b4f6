/*
 * Keeps a list of armed faults and hands them out one use at a time. Both public take calls go
 * through take_first, which searches in the order of arming and removes a fault with its last use.
 * The list is shared between threads, so arming, clearing and taking each hold the mutex for their
 * whole work.
 */
#include "fault_plan.h"

namespace sim {

namespace {
// The name lookup walks this table, so a kind left out of it could not be found by name.
const FaultKind kAllKinds[] = {FaultKind::delay,
                               FaultKind::stall,
                               FaultKind::reset,
                               FaultKind::status500_with_reason,
                               FaultKind::status500_without_reason,
                               FaultKind::status200_without_result,
                               FaultKind::oversized,
                               FaultKind::lost_answer,
                               FaultKind::processing};
}

const char* fault_kind_name(FaultKind kind) {
    switch (kind) {
    case FaultKind::delay:
        return "delay";
    case FaultKind::stall:
        return "stall";
    case FaultKind::reset:
        return "reset";
    case FaultKind::status500_with_reason:
        return "status500_with_reason";
    case FaultKind::status500_without_reason:
        return "status500_without_reason";
    case FaultKind::status200_without_result:
        return "status200_without_result";
    case FaultKind::oversized:
        return "oversized";
    case FaultKind::lost_answer:
        return "lost_answer";
    case FaultKind::processing:
        return "processing";
    }
    return "";
}

std::optional<FaultKind> fault_kind_from(std::string_view name) {
    for (FaultKind k : kAllKinds)
        if (name == fault_kind_name(k))
            return k;
    return std::nullopt;
}

void FaultPlan::arm(Fault fault) {
    // Keeps every stored count at 1 or more, which take_first relies on when it hands out a use
    // before counting down.
    if (fault.count <= 0)
        return;
    std::lock_guard lock(m_mutex);
    m_faults.push_back(std::move(fault));
}

void FaultPlan::clear() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

std::optional<Fault> FaultPlan::take(std::string_view operation) {
    return take_first(false, operation);
}

std::optional<Fault> FaultPlan::take_processing() {
    return take_first(true, {});
}

std::optional<Fault> FaultPlan::take_first(bool processing, std::string_view operation) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if ((it->kind == FaultKind::processing) != processing)
            continue;
        // Processing faults skip this test, as they belong to no operation.
        if (!processing && !it->operation.empty() && it->operation != operation)
            continue;
        // Copied before the countdown, since erase destroys the element. A fault armed with count
        // 2 is handed out twice, each time as a copy with count 1.
        Fault taken = *it;
        taken.count = 1;
        if (--it->count <= 0)
            m_faults.erase(it);
        return taken;
    }
    return std::nullopt;
}

} // namespace sim
