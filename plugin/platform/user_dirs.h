// The user's well-known folders, found the way the desktop finds them.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

/// The user's documents folder: XDG_DOCUMENTS_DIR as the user's
/// "user-dirs.dirs" file ($XDG_CONFIG_HOME, else ~/.config) names it, else
/// $HOME/Documents. Empty when there is no home folder to go by. The folder
/// may not exist yet. Any thread.
std::filesystem::path user_documents_dir();

/// The folder a "user-dirs.dirs" text gives for `key` (as "XDG_DOCUMENTS_DIR"):
/// its line `KEY="$HOME/rest"` or `KEY="/absolute"`, the value's backslash
/// escapes undone; the last such line counts. Empty when no line names the key
/// in one of these two forms (the file's format allows no other).
std::filesystem::path user_dir_from_text(std::string_view text, std::string_view key,
                                         const std::filesystem::path& home);

} // namespace platform
