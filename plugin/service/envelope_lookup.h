// Finding the envelope a CreateEnvelope made when its answer never came:
// SynchEnvelope by the request's transaction ID, and RequestStatusesEx for the
// envelopes changed since just before the request, matched on the hidden
// custom field that repeats the ID (soap_writer.h, kTransactionField).
//
// Failures are those of the ordinary operations (operations.h): the HTTP layer
// failing throws kInternetConnectionRequired (connection_ok cleared); the
// settings file failing throws QuarvelException. How each lookup takes an
// error answer is said at each.
#pragma once

#include "service/soap_transport.h"

#include <optional>
#include <string>
#include <string_view>

namespace service {

/// An envelope found again.
struct FoundEnvelope {
    std::string envelope_id;
    std::string status; ///< DocuSign's EnvelopeStatusCode, e.g. "Created"
    /// The envelope can no longer be sent or signed: voided, deleted, declined
    /// or timed out.
    bool gone() const;
};

/// SynchEnvelope's answer: the envelope, or nothing for an error answer (the
/// service knows no such transaction) or an answer without an envelope ID.
std::optional<FoundEnvelope> read_synch_envelope_answer(const SoapAnswer& answer);

/// One page of RequestStatusesEx's answer: the envelope whose custom field
/// `field` has the value `value`, if on this page, and how many envelopes the
/// page had and the whole result has. An error answer throws QuarvelException
/// with its reason (or a text naming the status); a 200 answer without a
/// result throws QuarvelException too.
struct StatusesPage {
    std::optional<FoundEnvelope> match;
    std::size_t listed = 0;      ///< envelopes on this page
    std::size_t result_size = 0; ///< ResultSetSize: envelopes in the whole result
};
StatusesPage read_statuses_page(const SoapAnswer& answer, std::string_view field,
                                std::string_view value);

/// SynchEnvelope (not blocking) for the transaction ID.
std::optional<FoundEnvelope> call_synch_envelope(std::string_view username,
                                                 std::string_view password,
                                                 std::string_view transaction_id,
                                                 std::string_view account_id);

/// RequestStatusesEx for the account's envelopes since `begin_time`
/// (xsd:dateTime, UTC), page after page, until the envelope whose hidden
/// transaction field holds `transaction_id` is found or the result ends.
std::optional<FoundEnvelope> find_envelope_by_transaction_field(std::string_view username,
                                                                std::string_view password,
                                                                std::string_view account_id,
                                                                std::string_view begin_time,
                                                                std::string_view transaction_id);

} // namespace service
