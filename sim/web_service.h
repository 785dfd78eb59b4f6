// The service's pages in the browser: what a one-time URL opens (the signing
// page, its viewing mode, the sender console, the member console), what their
// buttons do, the pages of the document as images, and the return-page
// server's pages and the activation links of sign-up mails.
#pragma once

#include "ceremony.h"
#include "envelope_documents.h"
#include "fault_plan.h"
#include "request_log.h"
#include "soap_service.h"
#include "store.h"
#include "web_pages.h"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace sim {

class WebService {
  public:
    WebService(Store& store, RequestLog& log, EnvelopeDocuments& documents, FaultPlan& faults);

    void set_address(ServiceAddress address) { m_address = std::move(address); }

    /// GET of a one-time URL (`/Signing/StartInSession.aspx`,
    /// `/Member/StartInSession.aspx`).
    void token_page(const httplib::Request& req, httplib::Response& res);
    /// POST of a page's form: one of its buttons was pressed.
    void ceremony_action(const httplib::Request& req, httplib::Response& res);
    /// POST of a click on a page image of the signing page: the signature
    /// is placed there and the signing page shown again.
    void place_mark(const httplib::Request& req, httplib::Response& res);
    /// GET of one page of an open ceremony's document as PNG.
    void document_page(const httplib::Request& req, httplib::Response& res);
    /// GET of a return page (`/DocuSign/<page>`), the page name in match 1.
    void return_page(const httplib::Request& req, httplib::Response& res);
    /// GET of an activation link from a sign-up mail.
    void activation(const httplib::Request& req, httplib::Response& res);

    /// What a test or the demonstration does as a recipient of a sent envelope.
    enum class RecipientAct { open, sign, decline };
    /// Acts as recipient `recipient_id` of the envelope: open marks it
    /// delivered, sign signs it (the envelope completed, its documents made,
    /// when no signer is left), decline declines it with `reason`. Empty
    /// when done, else why not (the envelope is not sent, the recipient has
    /// finished...). `logged` gains what the log should tell.
    std::string act_as_recipient(const std::string& envelope_id, int recipient_id, RecipientAct act,
                                 const std::string& reason, nlohmann::json& logged);
    /// GET of a recipient's own page (`/Signing/Recipient.aspx?r=CODE`, the
    /// link of the recipient's mails and of the control API): opening it
    /// delivers the envelope to the recipient; its form signs or declines.
    void recipient_page(const httplib::Request& req, httplib::Response& res);
    /// POST of that page's form (`r`, `action` sign|decline, `reason`).
    void recipient_action(const httplib::Request& req, httplib::Response& res);

  private:
    std::string https_base() const;
    /// Answers with the page of an open ceremony; the sender console shows
    /// `rows` (the sender when null) and `error`.
    void show_ceremony(const CeremonyRow& c, httplib::Response& res, const std::string& error,
                       const std::vector<ConsoleRow>* rows);
    /// Sends the browser to the client URL of `exit` with its event.
    void leave(const CeremonyRow& c, const CeremonyExit& exit, httplib::Response& res);
    /// The signer of a signing ceremony finished: makes the completed
    /// documents when this signer is the last, then records the signature.
    void finish_signing(const CeremonyRow& c, nlohmann::json& logged);
    /// Signs as recipient `r` of `e` with its mark at `mark` (the default
    /// place when none): the completed documents first when `r` is the last
    /// signer. False when the envelope is not sent or `r` has finished.
    bool sign_as(const EnvelopeRow& e, const RecipientRow& r, const std::optional<MarkPlace>& mark,
                 nlohmann::json& logged);
    /// The file a ceremony's page images are drawn from.
    std::optional<std::string> shown_file(const CeremonyRow& c, const EnvelopeRow& envelope);

    Store& m_store;
    RequestLog& m_log;
    EnvelopeDocuments& m_documents;
    FaultPlan& m_faults;
    ServiceAddress m_address;
};

} // namespace sim
