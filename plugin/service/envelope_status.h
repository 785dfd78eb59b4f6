// An envelope's state as RequestStatusEx answers it (DocuSign's EnvelopeStatus),
// reduced to what the plug-in looks at. Texts are as the service wrote them,
// with XML references decoded; a missing element is an empty text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace service {

struct RecipientStatus {
    std::string user_name;
    std::string email;
    std::string status;      ///< DocuSign's RecipientStatusCode: "Sent", "Signed", "Completed"...
    std::string signed_time; ///< xsd:dateTime as written, or empty
    std::string decline_reason;
};

struct EnvelopeStatus {
    /// DocuSign's EnvelopeStatusCode: "Created", "Sent", "Delivered", "Signed",
    /// "Completed", "Declined", "Voided", "Deleted", "TimedOut", "Processing"...
    std::string status;
    std::string sent_time;      ///< xsd:dateTime as written, or empty
    std::string signed_time;    ///< xsd:dateTime as written, or empty
    std::string completed_time; ///< xsd:dateTime as written, or empty
    std::string void_reason;
    std::vector<RecipientStatus> recipients; ///< in the answer's order

    /// The completed document can be fetched.
    bool completed() const { return status == "Completed"; }
    /// The envelope has ended without being completed and never will be.
    bool ended_uncompleted() const {
        return status == "Declined" || status == "Voided" || status == "Deleted" ||
               status == "TimedOut";
    }
};

} // namespace service
