/*
 * Finds the files installed beside the module and reads them whole into memory. The folder is
 * worked out again on each read from the module's own path; the icon readers only build a relative
 * name and pass it to read_resource. waiting_page_path is separate: it starts from the running
 * executable and returns a path without checking that the file exists.
 */
#include "resources/resource_store.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace resources {

std::string module_path() {
    Dl_info info{};
    // Any function of this module names the module's own file.
    if (dladdr(reinterpret_cast<void*>(&module_path), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

std::string resource_folder() {
    std::string path = module_path();
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    return folder + "/quarvel_docusign.res";
}

std::optional<std::vector<unsigned char>> read_resource(std::string_view relative) {
    // The test for ".." looks at the whole text, so a name like "a..b.png" is refused too.
    if (relative.empty() || relative.front() == '/' ||
        relative.find("..") != std::string_view::npos)
        return std::nullopt;
    std::ifstream file(resource_folder() + "/" + std::string(relative), std::ios::binary);
    if (!file)
        return std::nullopt;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (file.bad())
        return std::nullopt;
    // An empty file gives an empty vector, which differs from the nullopt of a failed read.
    return bytes;
}

std::optional<std::vector<unsigned char>> png_resource(int id) {
    return read_resource("icons/" + std::to_string(id) + ".png");
}

std::optional<std::vector<unsigned char>> pdf_resource(int id) {
    return read_resource("icons/" + std::to_string(id) + ".pdf");
}

std::string waiting_page_path(std::string executable, int language) {
    if (executable.empty()) {
        std::error_code error;
        // On failure the error overload gives an empty path instead of throwing, and the result
        // becomes the relative "docusign/transfer.html".
        executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
    }
    // The folder: the path cut after its last separator, which it keeps.
    const auto slash = executable.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : executable.substr(0, slash + 1);
    constexpr int kGerman = 1031;
    return folder + (language == kGerman ? "docusign/transfer.de.html" : "docusign/transfer.html");
}

} // namespace resources
