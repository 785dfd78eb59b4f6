// Platform-internal: the events the windows report through the bridge's sink.
// Each function builds its JSON only when a sink is installed.
#pragma once

#include <optional>
#include <string>

namespace platform {

class Dialog;
class HtmlView;
struct LoadFailure;
class ListView;

void report_dialog_shown(const Dialog& dialog);
void report_dialog_closed(const Dialog& dialog, std::optional<int> result);
void report_control_changed(const Dialog& dialog, int control_id);
void report_link_opened(const Dialog& dialog, int control_id, const std::string& url);
void report_navigation(const HtmlView& view, bool complete, const std::u16string& url);
void report_navigation_failed(const HtmlView& view, const LoadFailure& failure);
/// The list's rows have been drawn: "list_drawn" with the list's window, the
/// number of its rows and of the lines beneath them.
void report_list_drawn(const ListView& list);
void report_script_dialog(const HtmlView& view, const std::string& kind,
                          const std::string& message);

} // namespace platform
