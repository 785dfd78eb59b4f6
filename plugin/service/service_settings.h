// The plug-in's configuration: service host, paths, namespaces, built-in
// credentials, base URLs and time-outs, read from one JSON settings file.
//
// Lookup: the file named by $QUARVEL_DOCUSIGN_SETTINGS, else
// $XDG_CONFIG_HOME/quarvel/docusign.json (~/.config/quarvel/docusign.json).
// A missing file means all defaults, which point at the local service. A key
// absent from the file keeps its default. Secrets are never printed or logged:
// `describe()` shows them as "(set)".
#pragma once

#include <stdexcept>
#include <string>

namespace service {

/// What is wrong with a settings file, as parts a message can be built from in
/// the user's language. Never holds a secret's value.
struct SettingsProblem {
    enum class Kind {
        not_json,         ///< the text is not JSON
        not_an_object,    ///< JSON, but not one object
        unknown_key,      ///< a key no setting has (a typo, mostly)
        needs_text,       ///< the value must be a string
        needs_integer,    ///< the value must be a whole number
        out_of_range,     ///< a number too large, too small, or zero
        wrong_form,       ///< a string that is not of the setting's form (`detail`)
        file_unreadable,  ///< the file cannot be read (`detail`: the system's cause)
        file_missing,     ///< a file named on purpose does not exist
        not_a_file,       ///< a folder or a device where the file should be
        ca_file_unusable, ///< `ca_file` names no readable file (`detail`: path and cause)
    };
    Kind kind = Kind::not_json;
    std::string file; ///< the settings file
    int line = 0;     ///< 1-based; 0 when the place is not known
    int column = 0;   ///< 1-based; 0 when the place is not known
    std::string key;  ///< the setting concerned, empty when none
    std::string detail;
};

/// A settings file or value that cannot be used. The message names the file,
/// the place in it and the key, never a secret's value.
class SettingsError : public std::runtime_error {
  public:
    explicit SettingsError(SettingsProblem problem);
    const SettingsProblem& problem() const { return m_problem; }

  private:
    SettingsProblem m_problem;
};

/// Which copy of a signed document is fetched and saved beside the original.
enum class SignedCopy {
    with_certificate, ///< the completed document with its certificate of completion
    document,         ///< the completed document alone
    off,              ///< none
};

struct ServiceSettings {
    // Where the service is.
    std::string service_host = "localhost";
    int service_port = 8443;
    std::string api_path = "api/3.0/api.asmx";
    std::string credential_path = "api/3.0/credential.asmx";
    std::string account_management_path = "api/3.0/accountmanagement.asmx";
    // Namespaces and SOAPAction bases.
    std::string api_namespace = "http://www.docusign.net/API/3.0";
    std::string api_action_base = "https://www.docusign.net/API/3.0";
    std::string credential_namespace = "http://www.docusign.net/API/Credential";
    std::string account_management_namespace = "http://www.docusign.net/API/AccountManagement";
    // Built-in credentials of the plug-in (secrets: login_api_password,
    // distributor_password).
    std::string integrator_key = "[QRVL-3f6c2a9e-8d41-4b7a-9c05-1e2f3a4b5c6d]";
    std::string login_api_user = "7a1d9c4e-2b3f-4e8a-b6d5-0c9f8e7d6a5b";
    std::string login_api_password = "Qv7pLm2xR9";
    std::string ws_nonce = "c2VjcmV0LW5vbmNlLTEyMw==";
    std::string assertion_id = "5e4d3c2b-1a09-4f8e-9d7c-6b5a49382716";
    std::string distributor_code = "QRVLD";
    std::string referral_code = "QRVLD";
    std::string distributor_password = "Dp4kW8zN2q";
    std::string pgp_identifier = "9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
    std::string account_api_user = "api-account@quarvel.example";
    // Addresses of the maker's servers.
    std::string return_page_base_url = "http://127.0.0.1:8480/DocuSign/";
    std::string usage_report_url = "http://127.0.0.1:8481/desktop/reader/docusign.php";
    /// Host (and port) of the public web site whose page "using-docusign" the
    /// sign-up dialog's "Why sign up?" link opens over http.
    std::string why_sign_up_host = "127.0.0.1:8480";
    // Transport.
    std::string
        ca_file; ///< PEM file of the CAs trusted for the service; default: the local service's
    int connect_timeout_ms = 60000;   ///< every exchange but CreateEnvelope
    int stall_timeout_ms = 60000;     ///< a silent server is given up after this long
    int exchange_timeout_ms = 300000; ///< no exchange but CreateEnvelope lasts longer, however slow
    int create_envelope_connect_timeout_ms = 600000;
    int create_envelope_timeout_ms = 3600000; ///< the whole document upload
    // The usage report: fire-and-forget, so it is given up early.
    int usage_report_connect_timeout_ms = 10000;
    int usage_report_timeout_ms = 20000;
    // The signed copy fetched once a signing has completed.
    std::string signed_copy = "with_certificate"; ///< "with_certificate", "document" or "off"
    int signed_copy_wait_ms = 60000;              ///< longest wait for the envelope to be completed
    // The largest document the service accepts, in MB of 2^20 bytes (DocuSign's
    // 25 MB); a larger one is refused before any upload starts.
    int max_document_mb = 25;

    /// `signed_copy` as its kind (the value is checked when the settings load).
    SignedCopy signed_copy_kind() const;

    /// The settings in force. Loaded on first use; a broken file throws
    /// SettingsError from here (and from every later call until fixed).
    static const ServiceSettings& current();
    /// What a settings file that does not exist means.
    enum class MissingFile {
        means_defaults, ///< the usual place: nobody has written settings yet
        is_an_error,    ///< a file named on purpose: a typo must not go unnoticed
    };
    /// Reads a settings file (or the defaults for a missing file) and checks
    /// every value's form. Throws SettingsError.
    static ServiceSettings load(const std::string& path,
                                MissingFile missing = MissingFile::means_defaults);
    /// Reads the file of the lookup above: the one named by
    /// $QUARVEL_DOCUSIGN_SETTINGS must exist, the usual place need not.
    static ServiceSettings load_configured();
    /// Re-reads the settings file; for tests and the host's settings reload.
    static void reload();
    /// Replaces the settings in force (tests).
    static void set_current(const ServiceSettings& settings);
    /// Makes the next current() read the settings file again, as at the first
    /// use (tests). Earlier settings stay alive for references still held.
    static void forget_current();
    /// Where the settings file is looked up.
    static std::string file_path();
    /// The local service's data folder: $QUARVEL_DOCUSIGN_SIM_DATA, else
    /// $XDG_DATA_HOME/quarvel-docusign-sim (~/.local/share/quarvel-docusign-sim).
    static std::string default_sim_data_dir();

    /// The settings as text for logs, secrets redacted.
    std::string describe() const;
};

} // namespace service
