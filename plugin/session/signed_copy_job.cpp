#include "session/signed_copy_job.h"

#include "hostapi/host_call.h"
#include "hostapi/host_string.h"
#include "platform/messages.h"
#include "platform/utf8.h"
#include "resources/resource_store.h"
#include "resources/strings.h"

#include <memory>

namespace session {
namespace {

// The window the signed copies' results are bound to: made when the first one
// starts, gone at unload.
class SignedCopyDesk final : public platform::MessageTarget {
  public:
    bool on_message(platform::MessageId, platform::WParam, platform::LParam) override {
        return false;
    }
};

std::unique_ptr<SignedCopyDesk>& desk() {
    static std::unique_ptr<SignedCopyDesk> instance;
    return instance;
}

// Opens the copy in a new host tab; false when the host has no such operation
// or could not open it (it has said why then).
bool open_in_new_tab(const std::filesystem::path& path) {
    using namespace hostapi;
    if (!host_has(ops::app_open_document_tab))
        return false;
    HostWideString host_path(platform::to_utf16(path.string()));
    return host_call(ops::app_open_document_tab)(host_path.get()) == 1;
}

} // namespace

Job start_signed_copy(SignedCopyRequest request) {
    if (!desk())
        desk() = std::make_unique<SignedCopyDesk>();
    return start_job<std::filesystem::path>(
        "signed copy", desk()->handle(),
        [request = std::move(request)](const JobControl& control) {
            return fetch_signed_copy(request, *control.flag());
        },
        [](JobResult<std::filesystem::path> result) { present_signed_copy(result); });
}

void present_signed_copy(const JobResult<std::filesystem::path>& result) {
    if (!result.ok()) {
        if (result.failure().kind == service::FailureKind::cancelled)
            return; // the module is going: nobody asked for this any more
        resources::show_message(signed_copy_failure_text(result.failure()),
                                resources::mb_information);
        return;
    }
    if (open_in_new_tab(result.value()))
        return;
    resources::show_message(signed_copy_saved_text(result.value()), resources::mb_information);
}

void release_signed_copy_desk() {
    desk().reset();
}

} // namespace session
