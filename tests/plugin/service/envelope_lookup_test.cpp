// Reading the lookups of a lost envelope: SynchEnvelope's answer, and a page
// of RequestStatusesEx matched on the hidden transaction field only (another
// field with the same value, or the same field with another value, is no
// match), with the counts that decide whether another page is asked for.
#include "service/envelope_lookup.h"
#include "service/failures.h"
#include "service/soap_writer.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace service;

std::string soap(const std::string& body) {
    return R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope )"
           R"(xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>)" +
           body + "</soap:Body></soap:Envelope>";
}

// The recipient's Status, fixed at Sent, stands before the envelope's own, so a reader that took
// the first Status it met would return the wrong one. Arguments go in unescaped and must already
// be valid XML text.
std::string status(const std::string& id, const std::string& state, const std::string& name,
                   const std::string& value) {
    return "<EnvelopeStatus><RecipientStatuses><RecipientStatus><Status>Sent</Status>"
           "</RecipientStatus></RecipientStatuses><Status>" +
           state + "</Status><EnvelopeID>" + id + "</EnvelopeID><CustomFields><CustomField><Name>" +
           name + "</Name><Show>False</Show><Value>" + value +
           "</Value></CustomField></CustomFields></EnvelopeStatus>";
}

// The size is given separately from the entries because a page may list fewer envelopes than the
// whole result holds.
std::string page(std::size_t size, const std::string& statuses) {
    return soap(R"(<RequestStatusesExResponse xmlns="http://www.docusign.net/API/3.0">)"
                "<RequestStatusesExResult><ResultSetSize>" +
                std::to_string(size) + "</ResultSetSize><EnvelopeStatuses>" + statuses +
                "</EnvelopeStatuses></RequestStatusesExResult></RequestStatusesExResponse>");
}

const std::string kField(kTransactionField);

TEST(SynchEnvelopeAnswer, FoundOnlyWithAnEnvelopeIdInAGoodAnswer) {
    const std::string found =
        soap(R"(<SynchEnvelopeResponse xmlns="http://www.docusign.net/API/3.0">)"
             "<SynchEnvelopeResult><EnvelopeStatus>Created</EnvelopeStatus>"
             "<EnvelopeID>e-1</EnvelopeID></SynchEnvelopeResult></SynchEnvelopeResponse>");
    const auto e = read_synch_envelope_answer({200, found});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->envelope_id, "e-1");
    EXPECT_EQ(e->status, "Created");
    EXPECT_FALSE(e->gone());

    // The body is the one accepted above, so only the HTTP status can cause the rejection.
    EXPECT_FALSE(read_synch_envelope_answer({500, found})); // unknown transaction
    EXPECT_FALSE(read_synch_envelope_answer(
        {200, soap("<SynchEnvelopeResponse><SynchEnvelopeResult><EnvelopeStatus>Created"
                   "</EnvelopeStatus></SynchEnvelopeResult></SynchEnvelopeResponse>")}));
    // Text that cannot be parsed gives an empty result here, not an exception.
    EXPECT_FALSE(read_synch_envelope_answer({200, "<not xml"}));
}

TEST(StatusesPage, MatchesTheTransactionFieldOnlyAndCountsThePage) {
    // The first entry has the right value under another field and the second the right field with
    // another value, so only e-3 satisfies both conditions.
    const std::string text =
        page(7, status("e-1", "Sent", "Other", "t-1") + status("e-2", "Sent", kField, "t-2") +
                    status("e-3", "Created", kField, "t-1"));
    const StatusesPage p = read_statuses_page({200, text}, kField, "t-1");
    ASSERT_TRUE(p.match);
    EXPECT_EQ(p.match->envelope_id, "e-3");
    EXPECT_EQ(p.match->status, "Created");
    // The count covers all three entries, matching or not, while the result size stays the 7 the
    // answer states. With 3 of 7 listed, a caller can tell that more remain.
    EXPECT_EQ(p.listed, 3u);
    EXPECT_EQ(p.result_size, 7u);
    EXPECT_FALSE(read_statuses_page({200, text}, kField, "t-9").match);
}

TEST(StatusesPage, AnEmptyResultHasNoMatchAndAnAnswerWithoutResultIsAFailure) {
    const StatusesPage empty = read_statuses_page({200, page(0, "")}, kField, "t");
    EXPECT_FALSE(empty.match);
    EXPECT_EQ(empty.listed, 0u);
    // An answer without a result must throw: returned as an empty page, it would look like proof
    // that the envelope does not exist.
    EXPECT_THROW(read_statuses_page({200, soap("<RequestStatusesExResponse/>")}, kField, "t"),
                 QuarvelException);
    EXPECT_THROW(read_statuses_page({500, soap("<soap:Fault/>")}, kField, "t"), QuarvelException);
}

TEST(FoundEnvelope, EnvelopesThatCanNoLongerBeUsedAreGone) {
    // Built as id and status, so gone() is tested on the status alone. Both lists are needed,
    // since a gone() that gave one fixed answer would pass one loop and fail the other.
    for (const char* s : {"Voided", "Deleted", "Declined", "TimedOut"})
        EXPECT_TRUE(FoundEnvelope({"e", s}).gone()) << s;
    for (const char* s : {"Created", "Sent", "Delivered", "Completed"})
        EXPECT_FALSE(FoundEnvelope({"e", s}).gone()) << s;
}

} // namespace
