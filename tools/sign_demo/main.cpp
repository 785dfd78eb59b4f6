// docusign-sign-demo: runs the Sign exchange sequence of the plug-in from the
// command line, against the service named by the plug-in's settings file:
// Login, CreateEnvelope with the PDF, SendEnvelope, RequestRecipientToken. Prints
// each step and the signing address; exits non-zero with a message on failure.
#include "platform/utf8.h"
#include "service/operations.h"
#include "service/service_settings.h"
#include "session/text_encoding.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr const char* kDefaultEmail = "demo@quarvel.example";
constexpr const char* kDefaultPassword = "demo-pass-1";

void usage() {
    std::fprintf(stderr,
                 "usage: docusign-sign-demo [--email E --password P] file.pdf\n"
                 "Signs file.pdf with the DocuSign service of the plug-in's settings\n"
                 "(default account: %s).\n",
                 kDefaultEmail);
}

// Returns the exit code, so a handler can report and leave in one statement.
int fail(const std::string& step, const std::string& why) {
    std::fprintf(stderr, "docusign-sign-demo: %s failed: %s\n", step.c_str(), why.c_str());
    return 1;
}

// Each call feeds the next: the account from Login goes into CreateEnvelope, its envelope into
// SendEnvelope, and the signer that returns into the token request. Settings are read before the
// try block, so their errors reach main's handler.
int run(const std::string& email, const std::string& password, const std::string& pdf_path) {
    const service::ServiceSettings& settings = service::ServiceSettings::current();
    std::printf("Service: https://%s:%d/\n", settings.service_host.c_str(), settings.service_port);

    // Declared outside the try block so that the handlers can name the step that was running; it
    // must be updated before each new step.
    std::string step = "Login";
    std::string account_id, user_name;
    try {
        std::printf("Login as %s ...\n", email.c_str());
        service::call_login(email, password, true, nullptr, account_id, &user_name);
        std::printf("  account %s, user name \"%s\"\n", account_id.c_str(), user_name.c_str());

        step = "Reading the document";
        std::size_t length = 0;
        // The unique_ptr takes ownership of the returned array and frees it on every way out. The
        // length is passed along with the pointer, so the text is not measured again.
        std::unique_ptr<char[]> document(
            session::load_document_base64(platform::to_utf16(pdf_path).c_str(), &length));
        std::printf("Document %s: %zu bytes of Base64\n", pdf_path.c_str(), length);

        const std::string api_user = settings.integrator_key + email;
        std::string subject = pdf_path;
        // Uses the bare file name as the subject: "/tmp/docs/lease.pdf" becomes "lease.pdf", and a
        // path without a slash stays as it is.
        if (auto slash = subject.find_last_of('/'); slash != std::string::npos)
            subject.erase(0, slash + 1);

        step = "CreateEnvelope";
        std::printf("CreateEnvelope ...\n");
        // The account that logs in is also the sole recipient, so the signing address is for the
        // same person.
        const std::string_view recipients[] = {email};
        std::string envelope_id;
        service::call_create_envelope(account_id, std::string_view(document.get(), length),
                                      api_user, password, recipients, true, user_name, subject,
                                      envelope_id);
        std::printf("  envelope %s\n", envelope_id.c_str());

        step = "SendEnvelope";
        std::printf("SendEnvelope ...\n");
        // The signer's name and e-mail are taken from this call's results, not from the login, and
        // are handed on unchanged.
        std::string signer_name, signer_email;
        service::call_send_envelope(api_user, password, envelope_id, account_id, signer_name,
                                    signer_email);
        std::printf("  signer \"%s\" <%s>\n", signer_name.c_str(), signer_email.c_str());

        step = "RequestRecipientToken";
        std::printf("RequestRecipientToken ...\n");
        std::string url;
        service::call_request_recipient_token(api_user, password, envelope_id, signer_name,
                                              signer_email, url);
        std::printf("Signing address: %s\n", url.c_str());
        return 0;
    } catch (const char* text) {
        // A thrown string is not a std::exception, so without this handler it would pass main's
        // handler too and terminate the program.
        return fail(step, text);
    } catch (const service::QuarvelException& e) {
        return fail(step, std::string("DocuSign: ") + e.what());
    } catch (const std::exception& e) {
        return fail(step, e.what());
    }
}

} // namespace

// Exit codes: 0 for success or help, 1 for a failed run, 2 for wrong arguments.
int main(int argc, char** argv) {
    std::string email = kDefaultEmail;
    std::string password = kDefaultPassword;
    std::string pdf;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // An option in last place has no value to take, so it falls through to the usage message.
        if ((a == "--email" || a == "--password") && i + 1 < argc) {
            (a == "--email" ? email : password) = argv[++i];
        } else if (a == "--help" || a == "-h") {
            usage();
            // Help wins as soon as it is reached, whatever follows it.
            return 0;
        } else if (!a.starts_with("--") && pdf.empty()) {
            // Takes the first plain argument; a second one, or an unknown "--" option, ends in the
            // usage message.
            pdf = argv[i];
        } else {
            usage();
            return 2;
        }
    }
    if (pdf.empty()) {
        usage();
        return 2;
    }
    try {
        return run(email, password, pdf);
    } catch (const std::exception& e) {
        // The settings file: its errors name the file and the key.
        std::fprintf(stderr, "docusign-sign-demo: %s\n", e.what());
        return 1;
    }
}
