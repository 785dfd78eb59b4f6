// The module's resource files: string tables, icons and pages installed in the
// folder "quarvel_docusign.res" beside the module (the build copies
// plugin/resources/data there).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace resources {

/// Full path of the file this code was loaded from (the module, or the test
/// program it is linked into), found with dladdr; empty when unknown.
std::string module_path();

/// The resource folder: "<folder of module_path()>/quarvel_docusign.res".
std::string resource_folder();

/// Bytes of a file below the resource folder, or nothing when it is missing or
/// unreadable. `relative` must not climb out of the folder (no "..", not absolute).
std::optional<std::vector<unsigned char>> read_resource(std::string_view relative);

/// The PNG image resource `id` ("icons/<id>.png").
std::optional<std::vector<unsigned char>> png_resource(int id);

/// The one-page PDF image resource `id` ("icons/<id>.pdf").
std::optional<std::vector<unsigned char>> pdf_resource(int id);

/// The local waiting page a session tab shows while its document is uploaded:
/// "docusign/transfer.html" in the folder of the running executable (the build
/// installs it beside every host program), "docusign/transfer.de.html" for the
/// German language (1031). `executable` is that program's path, /proc/self/exe
/// when empty.
std::string waiting_page_path(std::string executable = {}, int language = 1033);

} // namespace resources
