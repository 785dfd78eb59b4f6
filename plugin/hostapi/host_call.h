// Calling the host: every operation is looked up through the host manager's
// getter at the moment it is called, never cached, so a host that swaps an
// operation (or a test host that leaves one out) is always seen as it is now.
//
// Header-only on purpose: the service, session and account code call the host
// too, and they sit below the host integration library in the link order.
#pragma once

#include "hostapi/host_api.h"
#include "hostapi/host_ops.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace hostapi {

/// Writes one line to the plug-in's log.
using LogLine = void (*)(std::string_view line);

/// What the plug-in holds of its host. Written by the handshake (manager, ID,
/// log) and by init / unload (loader); read by every host call.
struct HostLink {
    QvHostManager* manager = nullptr;
    void* plugin_id = nullptr;
    QvLoader* loader = nullptr; ///< this module's language resource loader
    /// The plug-in's log (platform::log_line), handed over by the handshake: the
    /// ground floor cannot reach it itself. Unset, nothing is logged.
    LogLine log = nullptr;
};

/// The process's one link. Function-local, so loading the module runs no constructor.
inline HostLink& host_link() {
    static HostLink link;
    return link;
}

/// The host's entry for (category, selector) as of now; null when there is no
/// host yet or the host does not offer the operation.
inline void* find_host_op(int category, int selector) {
    const HostLink& link = host_link();
    if (!link.manager || !link.manager->get_entry)
        return nullptr;
    return link.manager->get_entry(category, selector, link.plugin_id);
}

/// True when the host offers the operation right now.
template <typename Op> bool host_has(Op) {
    return find_host_op(Op::category, Op::selector) != nullptr;
}

template <typename Fn> class HostOp;

/// One looked-up host operation. Calling it when the host lacks the operation
/// logs the fact and answers a value-initialised result (null, 0), which every
/// caller treats as "the host could not do it".
template <typename R, typename... Args> class HostOp<R (*)(Args...)> {
  public:
    HostOp(int category, int selector)
        : m_fn(reinterpret_cast<R (*)(Args...)>(find_host_op(category, selector))),
          m_category(category), m_selector(selector) {}

    explicit operator bool() const { return m_fn != nullptr; }

    template <typename... CallArgs> R operator()(CallArgs&&... args) const {
        if (!m_fn) {
            if (const LogLine log = host_link().log)
                log("the host lacks operation " + std::to_string(m_category) + "/" +
                    std::to_string(m_selector));
            if constexpr (std::is_void_v<R>)
                return;
            else
                return R{};
        }
        return m_fn(std::forward<CallArgs>(args)...);
    }

  private:
    R (*m_fn)(Args...);
    int m_category;
    int m_selector;
};

/// `host_call(ops::wide_string_create_from)(text, length)`: looks the operation
/// up now and calls it (or logs and answers the safe default, see HostOp).
template <typename Op> HostOp<typename Op::Fn> host_call(Op) {
    return HostOp<typename Op::Fn>(Op::category, Op::selector);
}

} // namespace hostapi
