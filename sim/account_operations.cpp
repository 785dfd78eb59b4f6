// The operations on members and accounts: Login on the credential service
// (the member's accounts, or the refusal as a fault or as Success false) and
// NewAccount on the account-management service (a sign-up that waits for its
// activation link, written to the mailbox folder).
#include "private_files.h"
#include "soap_exchange.h"
#include "util.h"

#include <filesystem>

namespace sim::soap {
namespace {

struct AccountRequests : ExchangeContext {
    SoapAnswer login() const {
        UsernameToken t = read_username_token(envelope);
        std::string api_user = after_integrator_key(t.username);
        if (api_user != settings.api_user || t.password != settings.api_password)
            fail(FaultCode::wrong_credentials, "The API user name and password did not match.");
        std::string email = child_text(op, "Email", ns).value_or("");
        std::string password = child_text(op, "Password", ns).value_or("");
        auto member = store.find_member(email);
        std::optional<FaultCode> error;
        std::string message;
        if (!member || !member->activated) {
            error = FaultCode::login_user_unknown;
            message = "The specified user does not exist or has not been activated.";
        } else if (!store.check_password(member->id, password)) {
            error = FaultCode::login_authentication_failed;
            message = "The user name and password did not match.";
        }
        Xml x;
        x.open("LoginResult");
        if (error) {
            if (settings.wrong_password_as_fault)
                fail(*error, message);
            x.leaf("Success", "false")
                .leaf("ErrorCode", fault_code_text(*error))
                .leaf("AuthenticationMessage", message);
            x.close("LoginResult");
            SoapAnswer a = ok_answer("Login", ns, x.take());
            a.error_code = fault_code_text(*error);
            return a;
        }
        x.leaf("Success", "true")
            .leaf("ErrorCode", "Success")
            .leaf("AuthenticationMessage", "Successful authentication")
            .open("Accounts");
        for (const auto& account : store.accounts_of(member->id))
            x.open("Account")
                .leaf("AccountID", account.id)
                .leaf("AccountName", account.name)
                .leaf("UserID", member->id)
                .leaf("UserName", member->user_name)
                .leaf("Email", member->email)
                .leaf("BaseUrl", base() + "/api/3.0/api.asmx")
                .close("Account");
        x.close("Accounts").close("LoginResult");
        return ok_answer("Login", ns, x.take());
    }

    SoapAnswer new_account_refusal(const char* code, const std::string& description) const {
        Xml x;
        x.open("NewAccountResult")
            .leaf("Success", "false")
            .open("Error")
            .leaf("ErrorCode", code)
            .leaf("Description", description)
            .close("Error")
            .close("NewAccountResult");
        SoapAnswer a = ok_answer("NewAccount", ns, x.take());
        a.error_code = code;
        return a;
    }

    SoapAnswer new_account() const {
        // The distributor proves itself with a header and with body fields.
        pugi::xml_document creds;
        std::string header(docusign_authentication);
        if (header.empty() || !creds.load_buffer(header.data(), header.size()))
            fail(FaultCode::partner_authentication_failed,
                 "Partner authentication failed: no valid X-DocuSign-Authentication header.");
        pugi::xml_node c = creds.child("DocuSignCredentials");
        std::string key = settings.integrator_key;
        if (key.size() > 2 && key.front() == '[' && key.back() == ']')
            key = key.substr(1, key.size() - 2);
        if (!c || std::string(c.child_value("Username")) != settings.account_api_user ||
            std::string(c.child_value("Password")) != settings.api_password)
            fail(FaultCode::partner_authentication_failed, "Partner authentication failed.");
        if (std::string(c.child_value("IntegratorKey")) != key)
            fail(FaultCode::unknown_integrator_key,
                 "The specified integration key was not found or is disabled");
        auto code = child_text(op, "DistributorCode", ns);
        auto password = child_text(op, "DistributorPassword", ns);
        if (!code || !password || *code != settings.distributor_code ||
            *password != settings.distributor_password)
            fail(FaultCode::distributor_credentials,
                 "The distributor code or password is not valid.");
        pugi::xml_node member = child(op, "Member", ns);
        if (!member)
            invalid("the element Member is missing");
        std::string email = child_text(member, "MemberEmailAddress", ns).value_or("");
        std::string user_name = child_text(member, "MemberUserName", ns).value_or("");
        std::string member_password = child_text(member, "MemberPassword", ns).value_or("");
        std::string account_name = child_text(op, "AccountName", ns).value_or("");
        auto at = email.find('@');
        if (at == std::string::npos || at == 0 || at + 1 >= email.size() ||
            email.find_first_of(" \t\r\n<>") != std::string::npos)
            return new_account_refusal("Invalid_Member_Email", "The e-mail address is not valid.");
        if (user_name.empty())
            return new_account_refusal("Invalid_Member_User_Name", "The user name is empty.");
        if (member_password.empty())
            return new_account_refusal("Member_Password_Blank", "The password is empty.");
        if (auto existing = store.find_member(email)) {
            if (!existing->activated)
                return new_account_refusal("Member_Email_And_User_Name_Awaiting_Activation",
                                           "The member is awaiting activation.");
            return new_account_refusal("Member_Email_And_User_Name_Already_Exists_For_This_Account",
                                       "The member already exists.");
        }
        NewAccountRow row = store.create_pending_account(
            account_name.empty() ? email : account_name, email, user_name, member_password);
        write_activation_mail(email, user_name, row.activation_code);
        Xml x;
        x.open("NewAccountResult")
            .leaf("AccountId", row.account_id)
            .leaf("SiteId", "1")
            .leaf("UserId", row.member_id)
            .leaf("MembershipId", row.membership_id)
            // An opaque value: nothing derived from the password leaves the service.
            .leaf("EncryptedPassword", base64_encode(random_hex(32)))
            .leaf("Success", "true")
            .close("NewAccountResult");
        return ok_answer("NewAccount", ns, x.take());
    }

    void write_activation_mail(const std::string& email, const std::string& user_name,
                               const std::string& code) const {
        namespace fs = std::filesystem;
        make_private_dir(mailbox_dir);
        // The file is named by the code this service made, never by the
        // address a client sent. The link is its reader's alone.
        fs::path file = fs::path(mailbox_dir) / ("activation-" + code + ".txt");
        write_private_file(
            file.string(),
            "To: " + email + "\r\n" + "Subject: Activate your DocuSign account\r\n\r\n" + "Hello " +
                user_name + ",\r\n\r\n" + "please activate your account by opening this link:\r\n" +
                "http://127.0.0.1:" + std::to_string(address.return_port) +
                "/activate?code=" + code + "\r\n");
    }
};

} // namespace

SoapAnswer login(const ExchangeContext& x) {
    return AccountRequests{x}.login();
}

SoapAnswer new_account(const ExchangeContext& x) {
    return AccountRequests{x}.new_account();
}

} // namespace sim::soap
