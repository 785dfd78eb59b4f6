/*
 * Looks for an envelope by transaction ID in two ways: by asking the service for the transaction
 * directly, or by paging through the account's envelope statuses and comparing a custom field.
 * Both send their request through one exchange helper and hand the answer to a reader that needs
 * no network. The readers differ on errors: the direct lookup treats an error answer as nothing
 * found, whereas the paged one throws.
 */
#include "service/envelope_lookup.h"

#include "service/failures.h"
#include "service/service_call.h"
#include "service/soap_writer.h"
#include "service/xml_nodes.h"

#include <array>

namespace service {
namespace {

// No lookup reads more pages than this; the time window is minutes, so a real
// answer has one page.
constexpr int kMostPages = 50;

// The operation's result element in a parsed answer, or an empty node.
pugi::xml_node result_of(pugi::xml_document& document, const SoapAnswer& answer,
                         std::string_view operation) {
    // The caller owns the document because pugixml nodes are mere handles into it; with a local
    // document the returned node would dangle.
    if (!document.load_buffer(answer.text.data(), answer.text.size(), pugi::parse_default,
                              pugi::encoding_utf8))
        return {};
    const std::string response = std::string(operation) + "Response";
    const std::string result = std::string(operation) + "Result";
    return child_named(
        child_named(child_named(child_named(document, "Envelope"), "Body"), response), result);
}

// Name and value must match within the same CustomField, and exactly, case included.
bool has_field(pugi::xml_node status, std::string_view field, std::string_view value) {
    const pugi::xml_node fields = child_named(status, "CustomFields");
    for (pugi::xml_node f = fields.first_child(); f; f = f.next_sibling())
        if (is_element(f, "CustomField") && text_of(f, "Name") == field &&
            text_of(f, "Value") == value)
            return true;
    return false;
}

template <typename Body>
SoapAnswer lookup_exchange(std::string_view operation, std::string_view username,
                           std::string_view password, const Body& body) {
    const ServiceSettings& s = settings_or_throw();
    // Must outlive the exchange, as the pieces passed to it are only views of this text.
    std::string text;
    write_soap_request(text, UsernameToken{username, password, s.ws_nonce}, body, s);
    const std::array<std::string_view, 1> pieces{text};
    return exchange(s.api_path, s.api_action_base + "/" + std::string(operation), pieces,
                    ConnectTimeout::normal, s, nullptr);
}

} // namespace

bool FoundEnvelope::gone() const {
    return status == "Voided" || status == "Deleted" || status == "Declined" ||
           status == "TimedOut";
}

std::optional<FoundEnvelope> read_synch_envelope_answer(const SoapAnswer& answer) {
    if (answer.status != 200)
        return std::nullopt;
    pugi::xml_document document;
    const pugi::xml_node result = result_of(document, answer, "SynchEnvelope");
    FoundEnvelope found{text_of(result, "EnvelopeID"), text_of(result, "EnvelopeStatus")};
    // This one test also covers an answer that is not XML or lacks the result element, since the
    // ID is then empty as well.
    if (found.envelope_id.empty())
        return std::nullopt;
    return found;
}

StatusesPage read_statuses_page(const SoapAnswer& answer, std::string_view field,
                                std::string_view value) {
    if (answer.status != 200)
        throw_service_error(answer, NoReason::status_only);
    pugi::xml_document document;
    const pugi::xml_node result = result_of(document, answer, "RequestStatusesEx");
    // An empty page still has to state its ResultSetSize. Without this check a malformed answer
    // would pass for a search that found nothing.
    if (!result || !child_named(result, "ResultSetSize"))
        throw QuarvelException("The DocuSign answer holds no envelope statuses.");
    StatusesPage page;
    page.result_size = child_named(result, "ResultSetSize").text().as_ullong();
    const pugi::xml_node list = child_named(result, "EnvelopeStatuses");
    for (pugi::xml_node e = list.first_child(); e; e = e.next_sibling()) {
        if (!is_element(e, "EnvelopeStatus"))
            continue;
        // Counts every listed envelope, even one without an ID or after the match, because the
        // caller advances its start index by this number.
        ++page.listed;
        // The first match with an ID wins; a matching entry whose ID is empty is passed over and
        // the search goes on.
        if (!page.match && has_field(e, field, value)) {
            FoundEnvelope found{text_of(e, "EnvelopeID"), text_of(e, "Status")};
            if (!found.envelope_id.empty())
                page.match = std::move(found);
        }
    }
    return page;
}

std::optional<FoundEnvelope> call_synch_envelope(std::string_view username,
                                                 std::string_view password,
                                                 std::string_view transaction_id,
                                                 std::string_view account_id) {
    return read_synch_envelope_answer(lookup_exchange(
        "SynchEnvelope", username, password, SynchEnvelopeBody{transaction_id, account_id}));
}

std::optional<FoundEnvelope> find_envelope_by_transaction_field(std::string_view username,
                                                                std::string_view password,
                                                                std::string_view account_id,
                                                                std::string_view begin_time,
                                                                std::string_view transaction_id) {
    std::size_t start = 0;
    // Reaching the page limit gives the same empty result as finding no match.
    for (int n = 0; n < kMostPages; ++n) {
        const StatusesPage page = read_statuses_page(
            lookup_exchange("RequestStatusesEx", username, password,
                            RequestStatusesExBody{account_id, begin_time, {}, {}, start}),
            kTransactionField, transaction_id);
        if (page.match)
            return page.match;
        // With 250 results in pages of 100, start goes 100, 200, 250 and the loop ends. The test
        // for an empty page stops it when the service lists nothing although the stated size is
        // not yet reached.
        start += page.listed;
        if (page.listed == 0 || start >= page.result_size)
            break;
    }
    return std::nullopt;
}

} // namespace service
