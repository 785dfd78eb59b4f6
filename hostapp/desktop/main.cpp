// quarvel-host: the desktop host.
//
//   quarvel-host [--edition reader|tessary] [--ui classic|ribbon|none]
//                [--language en|de] [--plugin PATH | --no-plugin]
//                [--trust-ca FILE.pem]... [--without-op CATEGORY/SELECTOR]...
//                [--automation-socket PATH] [--automation-stdio] [FILE.pdf...]
//
// --trust-ca: certificates of that CA (PEM, several in a file allowed) are
// trusted for the signatures the seal bar shows, beside the system's CAs.
// --without-op: the host does not offer that plug-in operation, as an older
// host would not (e.g. 20/205, opening a file in a new tab).
#include "desktop/desktop_host.h"
#include "runtime/host_log.h"
#include "runtime/language.h"

#include <cstdio>
#include <cstring>
#include <gtk/gtk.h>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path executable_dir() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}

int usage() {
    std::fprintf(stderr,
                 "usage: quarvel-host [--edition reader|tessary] [--ui classic|ribbon|none] "
                 "[--language en|de] [--plugin PATH | --no-plugin] [--trust-ca FILE.pem]... "
                 "[--without-op CATEGORY/SELECTOR]... [--automation-socket PATH] "
                 "[--automation-stdio] [FILE.pdf...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    qvhost::DesktopOptions options;
    options.runtime.executable_dir = executable_dir();
    options.plugin = options.runtime.executable_dir / "libquarvel_docusign.so";
    options.runtime.check_signatures = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                return {};
            return argv[++i];
        };
        if (a == "--edition") {
            const std::string v = value();
            if (v == "tessary")
                options.runtime.edition = qvhost::Edition::tessary;
            else if (v == "reader")
                options.runtime.edition = qvhost::Edition::reader;
            else
                return usage();
        } else if (a == "--tessary") {
            options.runtime.edition = qvhost::Edition::tessary;
        } else if (a == "--ui") {
            const std::string v = value();
            if (v == "classic")
                options.runtime.ui_form = qvhost::UiForm::classic;
            else if (v == "ribbon")
                options.runtime.ui_form = qvhost::UiForm::ribbon;
            else if (v == "none")
                options.runtime.ui_form = qvhost::UiForm::none;
            else
                return usage();
        } else if (a == "--ribbon") {
            options.runtime.ui_form = qvhost::UiForm::ribbon;
        } else if (a == "--language") {
            const int lang = qvhost::language_from_text(value());
            if (!lang)
                return usage();
            options.runtime.language = lang;
        } else if (a == "--plugin") {
            options.plugin = value();
        } else if (a == "--no-plugin") {
            options.plugin.clear();
        } else if (a == "--trust-ca") {
            const std::string file = value();
            if (file.empty())
                return usage();
            options.runtime.trusted_ca_files.emplace_back(file);
        } else if (a == "--without-op") {
            const auto op = qvhost::parse_operation(value());
            if (!op)
                return usage();
            options.runtime.withheld_operations.push_back(*op);
        } else if (a == "--automation-socket") {
            options.automation_socket = value();
        } else if (a == "--automation-stdio") {
            options.automation_stdio = true;
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            options.documents.emplace_back(a);
        }
    }
    if (!options.plugin.empty() && !std::filesystem::exists(options.plugin)) {
        qvhost::host_log("no plug-in at %s; running without it", options.plugin.c_str());
        options.plugin.clear();
    }
    if (options.automation_stdio) {
        // The protocol owns stdout: anything else that prints (the toolkit, the
        // plug-in) is sent to stderr instead of corrupting the stream.
        options.automation_out_fd = dup(STDOUT_FILENO);
        dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    if (!gtk_init_check(&argc, &argv)) {
        qvhost::host_log("cannot open a display (set DISPLAY or use xvfb-run)");
        return 1;
    }
    qvhost::DesktopHost host(std::move(options));
    return host.run();
}
