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
    std::string type;      ///< DocuSign's RecipientTypeCode: "Signer", "CarbonCopy"...
    int routing_order = 1; ///< the recipient's place in the signing order
    std::string sent_time; ///< xsd:dateTime as written, or empty
    std::string delivered_time;
    std::string declined_time;
};

struct EnvelopeStatus {
    /// DocuSign's EnvelopeStatusCode: "Created", "Sent", "Delivered", "Signed",
    /// "Completed", "Declined", "Voided", "Deleted", "TimedOut", "Processing"...
    std::string status;
    std::string envelope_id;
    std::string subject;
    std::string created_time;   ///< xsd:dateTime as written, or empty
    std::string sent_time;      ///< xsd:dateTime as written, or empty
    std::string signed_time;    ///< xsd:dateTime as written, or empty
    std::string completed_time; ///< xsd:dateTime as written, or empty
    std::string delivered_time; ///< xsd:dateTime as written, or empty
    std::string declined_time;  ///< xsd:dateTime as written, or empty
    std::string void_reason;
    std::vector<RecipientStatus> recipients; ///< in the answer's order
    std::vector<std::string> document_names; ///< DocumentStatuses, in the answer's order

    /// The completed document can be fetched.
    bool completed() const { return status == "Completed"; }
    /// The envelope has ended without being completed and never will be.
    bool ended_uncompleted() const {
        return status == "Declined" || status == "Voided" || status == "Deleted" ||
               status == "TimedOut";
    }
};

/// One page of RequestStatusesEx: the envelopes the filter matched from its
/// StartAtIndex on, and how many it matched in all.
struct EnvelopeStatusPage {
    long result_set_size = 0;
    std::vector<EnvelopeStatus> envelopes;
};

/// One envelope of RequestStatusChanges: its status changed at that time.
struct EnvelopeStatusChange {
    std::string envelope_id;
    std::string status;
    std::string changed_time; ///< xsd:dateTime as written
};

} // namespace service
