// After a completed signing: the signed copy fetched as a job, then opened in a
// new host tab beside the original's.
#pragma once

#include "session/job.h"
#include "session/signed_copy.h"

#include <filesystem>

namespace session {

/// Starts fetching the signed copy as a job. Its result goes to a window that
/// lives as long as the module is loaded, not to the session tab (which has
/// closed by then): the copy opens in a new host tab, or, in a host that cannot
/// open one, a box says where it was saved; a failure's box says what happened.
/// UI thread.
Job start_signed_copy(SignedCopyRequest request);

/// What the user sees of a signed copy's result. UI thread.
void present_signed_copy(const JobResult<std::filesystem::path>& result);

/// Unload: the window that receives the results goes, so a job still running
/// answers nobody.
void release_signed_copy_desk();

} // namespace session
