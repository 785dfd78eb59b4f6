// The local service's pages as a browser meets them: the signing page and its
// buttons, viewing mode, the sender and member consoles, the return pages and
// their redirects, the activation links. Driven with plain HTTP requests that
// follow redirects the way the browser does.
#include "sim_process.h"
#include "soap_requests.h"
#include "util.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>

namespace qv_test {
namespace {

// --- a small browser -------------------------------------------------------

struct Url {
    std::string scheme;
    std::string host;
    int port = 0;
    // "/" when the address has no path, so it can be used as a request target as it is.
    std::string target; ///< path and query, as on the wire
};

Url parse_url(const std::string& url) {
    // scheme://host:port[/target], the form every address of the service has.
    const auto scheme_end = url.find("://");
    // The search starts after "://" so that the scheme's own colon is not taken for the port's. A
    // failed search is passed on as npos, which leaves the port empty and leads to the throw
    // below.
    const auto colon = scheme_end == std::string::npos ? scheme_end : url.find(':', scheme_end + 3);
    const auto slash = colon == std::string::npos ? colon : url.find('/', colon);
    const std::string scheme = url.substr(0, scheme_end);
    // Without a slash the length wraps to a very large number, and substr then stops at the end of
    // the string.
    const std::string port =
        colon == std::string::npos ? "" : url.substr(colon + 1, slash - colon - 1);
    // The digits are checked first because std::stoi would accept trailing text, reading "80x" as
    // 80.
    if ((scheme != "http" && scheme != "https") || port.empty() ||
        port.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("not an absolute URL with a port: " + url);
    return {scheme, url.substr(scheme_end + 3, colon - scheme_end - 3), std::stoi(port),
            slash == std::string::npos ? "/" : url.substr(slash)};
}

/// A Location resolved against the address it was answered for.
std::string resolve(const std::string& from, const std::string& location) {
    // Anything else is taken as a path from the root and put behind the scheme, host and port of
    // the old address, whose own path and query are dropped. A path relative to the current page
    // is not handled.
    if (location.starts_with("http://") || location.starts_with("https://"))
        return location;
    Url u = parse_url(from);
    return u.scheme + "://" + u.host + ":" + std::to_string(u.port) + location;
}

/// One request to the instance's HTTPS or HTTP servers, checking the TLS
/// certificate against its CA; never follows redirects.
HttpResult request(const SimProcess& sim, const std::string& url,
                   const httplib::Params* form = nullptr) {
    Url u = parse_url(url);
    // Generic because SSLClient and Client are different types that offer the same calls. A form
    // makes the request a POST, its absence a GET.
    auto run = [&](auto& cli) {
        cli.set_read_timeout(std::chrono::seconds(30));
        auto r = form ? cli.Post(u.target.c_str(), *form) : cli.Get(u.target.c_str());
        HttpResult out;
        // No answer came at all, for instance when the connection or the certificate check failed.
        // The status is left unset and the reason goes into error, which the callers can print.
        if (!r) {
            out.error = httplib::to_string(r.error());
            return out;
        }
        out.status = r->status;
        out.body = r->body;
        for (const auto& [k, v] : r->headers)
            out.headers.emplace(k, v);
        return out;
    };
    if (u.scheme == "https") {
        // The certificate is checked against this instance's CA file, so sim has to be the
        // instance that serves the address.
        httplib::SSLClient cli(u.host, u.port);
        cli.set_ca_cert_path(sim.ca_file().c_str());
        cli.enable_server_certificate_verification(true);
        return run(cli);
    }
    httplib::Client cli(u.host, u.port);
    return run(cli);
}

/// The Location header as the client library hands it over: percent-decoded.
std::string location_of(const HttpResult& r) {
    // An answer without the header gives an empty string, which resolve() would turn into the root
    // of the site.
    auto it = r.headers.find("Location");
    return it == r.headers.end() ? "" : it->second;
}

/// A URL as it is sent, in the decoded form `location_of` gives (the escapes
/// on the wire are checked where the service builds them).
std::string as_received(const std::string& url) {
    // The second argument leaves plus signs alone; "finish%20later" becomes "finish later". The
    // function belongs to httplib's internal namespace, so an update of the library may change it.
    return httplib::detail::decode_url(url, false);
}

// One address the browser passed and what it answered; the location is empty for an answer that
// has none.
struct Hop {
    std::string url;
    int status = 0;
    std::string location;
};

/// Where a browser ends after `first` (an answer for `url`): every address
/// it passed and the final answer.
struct Visit {
    // follow() enters the first address before it can return, so there is at least one hop and
    // final_url() may use back().
    std::vector<Hop> hops;
    HttpResult last;
    const std::string& final_url() const { return hops.back().url; }
};

// Takes the first answer ready-made, so a visit can begin with the result of a button press
// without pressing twice. The requests after it are plain GETs, as a browser sends after a 302.
Visit follow(const SimProcess& sim, std::string url, HttpResult first) {
    Visit v;
    v.last = std::move(first);
    for (int i = 0; i < 10; ++i) {
        // Entered before the status is looked at, so the final page is a hop as well: a direct
        // answer gives one hop, a single redirect gives two.
        v.hops.push_back({url, v.last.status, location_of(v.last)});
        // Only 302 counts as a redirect. Another status ends the visit, so a service that switched
        // to 303 would show up as a wrong final address.
        if (v.last.status != 302)
            return v;
        url = resolve(url, v.hops.back().location);
        v.last = request(sim, url);
    }
    // Reached when ten answers in a row were redirects. The failure does not stop the test, and
    // last then belongs to an address that has no hop.
    ADD_FAILURE() << "more than ten redirects from " << v.hops.front().url;
    return v;
}

Visit browse(const SimProcess& sim, const std::string& url) {
    return follow(sim, url, request(sim, url));
}

std::string html_unescape(std::string s) {
    // The ampersand comes last. "&amp;lt;" stands for the text "&lt;"; decoding the ampersand
    // first would turn it into "<" on a later pass.
    for (auto [from, to] :
         {std::pair{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        // The search goes on behind the character just put in, so "&amp;amp;" becomes "&amp;" and
        // is not decoded a second time.
        for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, std::strlen(from), to);
    }
    return s;
}

/// The start tag of the element with this id, or empty.
std::string tag_with_id(const std::string& html, const std::string& id) {
    // The closing quote is part of the search, so "page-1" does not find "page-10".
    auto at = html.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return "";
    // Goes back to the nearest "<" and on to the next ">". This needs attribute values in which
    // both are escaped, otherwise the tag would be cut.
    auto start = html.rfind('<', at);
    return html.substr(start, html.find('>', at) + 1 - start);
}

/// An attribute of the element with this id (unescaped), or nullopt.
std::optional<std::string> attribute(const std::string& html, const std::string& id,
                                     const std::string& name) {
    std::string tag = tag_with_id(html, id);
    // The leading space keeps "name" from matching the end of a longer attribute such as
    // "data-name". An element that is missing gives an empty tag and so nullopt too, the same as a
    // missing attribute.
    const std::string start = " " + name + "=\"";
    const auto at = tag.find(start);
    if (at == std::string::npos)
        return std::nullopt;
    // In <input id="finish" type="submit"> the text for type is found at 18 and is 7 long, so the
    // value starts at 25 and runs to the quote at 31.
    const auto value = at + start.size();
    return html_unescape(tag.substr(value, tag.find('"', value) - value));
}

/// A page a browser in silent mode can use: plain forms and links, nothing
/// that would need a dialog, a pop-up window or a frame.
void expect_plain_page(const std::string& html) {
    // A search through the whole text of the page, so these strings may not appear in visible
    // wording either. The parentheses let words such as "alert" or "prompt" stand on their own.
    for (const char* banned : {"<script", "<iframe", "<frame", "window.open", "alert(", "confirm(",
                               "prompt(", "target=", "onbeforeunload"})
        EXPECT_EQ(html.find(banned), std::string::npos) << banned << " in " << html;
}

/// Presses a submit button of the page's form, as a click does: posts the
/// form's hidden fields, the button's name and value and `fields`.
HttpResult press(const SimProcess& sim, const std::string& page_url, const std::string& html,
                 const std::string& button, httplib::Params fields = {}) {
    // Does not stop the press: with the button missing, the form is still posted, with an empty
    // name and value for it.
    EXPECT_EQ(attribute(html, button, "type"), "submit")
        << "no button " << button << " in " << html;
    // Needs the value attribute right after the name in the page's markup; a different order would
    // be reported as a missing session field.
    const std::string field = "name=\"s\" value=\"";
    const auto at = html.find(field);
    // An exception, because googletest's fatal assertions can only be used in functions that
    // return void. googletest reports it as a failure of the running test.
    if (at == std::string::npos)
        throw std::runtime_error("the page has no session field: " + html);
    const auto value = at + field.size();
    fields.emplace("s", html.substr(value, html.find('"', value) - value));
    // Params is a multimap, so this adds to the caller's fields and replaces none of them.
    fields.emplace(attribute(html, button, "name").value_or(""),
                   attribute(html, button, "value").value_or(""));
    // The signing page and the consoles have to give their form this id. The session comes from
    // the html passed in, so a test can press a button on a page that is out of date.
    std::string action = attribute(html, "ceremony", "action").value_or("");
    return request(sim, resolve(page_url, action), &fields);
}

// --- the service's side ----------------------------------------------------

/// The instance's return-page base address, as the plug-in's settings have it.
std::string base_of(const SimProcess& sim) {
    // The tests put page names straight behind this address, so it has to end with a slash.
    return sim.settings_for_client().return_page_base_url;
}

// Creates a draft with the demo member as its one recipient and sends it. The document is passed
// in base64. The recipient's name and e-mail address are the ones signing_token() later asks with.
std::string sent_envelope(const SimProcess& sim, const DemoLogin& d, const std::string& pdf) {
    HttpResult created = sim.post_soap(kApiPath, api_action("CreateEnvelope"),
                                       create_envelope_request(d.username, d.password, d.account_id,
                                                               pdf, {d.email}, "Demo Signer"));
    std::string envelope = element_text(created.body, "EnvelopeID");
    HttpResult sent =
        sim.post_soap(kApiPath, api_action("SendEnvelope"),
                      send_envelope_request(d.username, d.password, envelope, d.account_id));
    EXPECT_EQ(sent.status, 200) << sent.body;
    return envelope;
}

/// A fresh signing address for the demo member's envelope; the fault's
/// status when the service refuses one.
struct Token {
    int status = 0;
    // Of use only when status is 200.
    std::string url;
};

Token signing_token(const SimProcess& sim, const DemoLogin& d, const std::string& envelope) {
    HttpResult r = sim.post_soap(kApiPath, api_action("RequestRecipientToken"),
                                 recipient_token_request(d.username, d.password, envelope,
                                                         "Demo Signer", d.email, base_of(sim)));
    // The address arrives inside XML, where the ampersands of its query are escaped; it could not
    // be requested in that form.
    return {r.status, unescape_amp(element_text(r.body, "RequestRecipientTokenResult"))};
}

Token sender_token(const SimProcess& sim, const DemoLogin& d, const std::string& envelope) {
    // The return address carries a raw space in the title. The console test expects it back as
    // %20, with the event joined on by an ampersand because a query is already there.
    HttpResult r = sim.post_soap(
        kApiPath, api_action("RequestSenderToken"),
        sender_token_request(d.username, d.password, d.account_id, envelope,
                             base_of(sim) + "change_on_send_complete?app_title=Quarvel Reader"));
    return {r.status, unescape_amp(element_text(r.body, "RequestSenderTokenResult"))};
}

/// A PDF of `pages` empty pages, with a correct cross-reference table.
std::string pdf_of_pages(int pages) {
    // Object 1 is the catalog, object 2 the page tree and the pages follow from object 3. Two
    // pages give the kids "3 0 R 4 0 R ", so the order of the list must match these numbers.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                      " >>");
    for (int i = 0; i < pages; ++i)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is written, since the table needs the position of its first
        // byte. Object 1 starts at 9, right after the header line.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The table also counts entry 0, the head of the free list, hence one more than there are
    // objects: two pages make four objects and "0 5".
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        // An entry is exactly 20 bytes, as the PDF format demands, and the last place is for the
        // terminating zero. The space before the line feed is part of the 20.
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    // Size counts entry 0 as the table does, and startxref is the byte position of the word
    // "xref", noted before the table was written.
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// --- the signing page -------------------------------------------------------

TEST(SimSigningPage, ShowsTheDocumentItsPagesAndEveryButtonDirectly) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    // Two pages, so that the page count, the images and the absence of a third can be told from a
    // page with fixed contents.
    Token t = signing_token(sim, d, sent_envelope(sim, d, sim::base64_encode(pdf_of_pages(2))));
    ASSERT_EQ(t.status, 200);
    HttpResult page = request(sim, t.url);
    ASSERT_EQ(page.status, 200) << "the signing address must answer without a redirect";
    expect_plain_page(page.body);
    EXPECT_NE(page.body.find(">Quarvel PDF<"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("2 pages"), std::string::npos) << page.body;
    for (const char* id : {"finish", "finish-later", "decline", "fax", "timeout", "exception",
                           "access-code", "id-check"})
        EXPECT_EQ(attribute(page.body, id, "type"), "submit") << id;
    // attribute() unescapes the link, so it can be compared with the address as it was requested.
    EXPECT_EQ(attribute(page.body, "reload", "href"), t.url);
    EXPECT_EQ(tag_with_id(page.body, "close"), "") << "viewing mode's button on the signing page";

    for (const char* id : {"page-1", "page-2"}) {
        // value() throws when the image is missing, which ends the test here instead of requesting
        // a wrong address.
        HttpResult image = request(sim, resolve(t.url, attribute(page.body, id, "src").value()));
        EXPECT_EQ(image.status, 200) << id;
        // The first four bytes of the PNG signature. The escape ends after 89 because P is no
        // hexadecimal digit.
        EXPECT_EQ(image.body.substr(0, 4), "\x89PNG") << id;
    }
    EXPECT_EQ(tag_with_id(page.body, "page-3"), "");
}

struct ButtonCase {
    const char* button;
    // Written with escapes, as on the wire; the test decodes it before comparing, since the client
    // library does so with the header.
    std::string location;   ///< after the base address
    const char* final_page; ///< where the browser ends
    int reissue_status;     ///< RequestRecipientToken afterwards
    // Looked at only when reissue_status is 200, as there is no new address to open otherwise.
    bool viewing_after;     ///< and the new address opens in viewing mode
};

void PrintTo(const ButtonCase& c, std::ostream* os) {
    *os << c.button;
}

class SimSigningButtons : public ::testing::TestWithParam<ButtonCase> {};

// Presses one button on a fresh envelope, checks the first redirect by itself and then where the
// chain ends, and at last asks for a new address to see what the press did to the envelope.
TEST_P(SimSigningButtons, LeadToTheirClientUrlWithTheirEvent) {
    const ButtonCase& c = GetParam();
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    // A new envelope for each case, because a press can complete or decline it and the service is
    // shared.
    std::string envelope = sent_envelope(sim, d, sample_pdf_base64());
    Token t = signing_token(sim, d, envelope);
    HttpResult page = request(sim, t.url);
    ASSERT_EQ(page.status, 200);

    HttpResult pressed = press(sim, t.url, page.body, c.button);
    EXPECT_EQ(pressed.status, 302) << pressed.body;
    EXPECT_EQ(location_of(pressed), as_received(base_of(sim) + c.location));
    // Continues from the answer already received; a second press would meet a session that is
    // spent.
    Visit v = follow(sim, t.url, pressed);
    EXPECT_EQ(v.final_url(), base_of(sim) + c.final_page);
    EXPECT_EQ(v.last.status, 200);

    Token again = signing_token(sim, d, envelope);
    // Fatal, because the branch below depends on it: a status that differs from the expected one
    // would make the next checks meaningless.
    ASSERT_EQ(again.status, c.reissue_status);
    if (again.status == 200) {
        HttpResult next = request(sim, again.url);
        EXPECT_EQ(next.status, 200);
        // The two buttons tell the modes apart: viewing has "close" and no "finish", signing the
        // reverse. Both are checked, so a page with both or neither fails.
        EXPECT_EQ(tag_with_id(next.body, "close") != "", c.viewing_after) << next.body;
        EXPECT_EQ(tag_with_id(next.body, "finish") != "", !c.viewing_after) << next.body;
    }
}

// Finish is the one row after which the envelope opens for viewing, and decline the one row after
// which a new address is refused. After the others the envelope can still be signed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimSigningButtons,
    ::testing::Values(
        ButtonCase{"finish", "change_on_signing_complete.html?event=signing_complete",
                   "transfer_progress_bar.html", 200, true},
        ButtonCase{"finish-later",
                   "processing_sign_on_finish%20later.html?app_title=Quarvel%20Reader&event=cancel",
                   "processing_on_cancel.html", 200, false},
        ButtonCase{"decline",
                   "processing_sign_on_decline.html?app_title=Quarvel%20Reader&event=decline",
                   "processing_on_decline.html", 500, false},
        ButtonCase{"fax", "change_on_fax_pending.html?event=fax_pending",
                   "processing_on_fax_pending.html", 200, false},
        ButtonCase{"timeout", "processing_on_session_time_out.html?event=session_timeout",
                   "processing_on_session_time_out.html", 200, false},
        ButtonCase{"exception", "processing_on_exception.html?event=exception",
                   "processing_on_exception.html", 200, false},
        ButtonCase{"access-code", "processing_on_access_code_failed.html?event=access_code_failed",
                   "processing_on_access_code_failed.html", 200, false},
        ButtonCase{"id-check", "processing_on_id_check_failed.html?event=id_check_failed",
                   "processing_on_id_check_failed.html", 200, false}),
    [](const auto& info) {
        std::string name = info.param.button;
        // googletest does not take hyphens in test names, so "finish-later" becomes "finishlater".
        std::erase(name, '-');
        return name;
    });

TEST(SimSigningPage, AfterFinishTheLinkLeadsToTheExpiredPageAndTheFormIsSpent) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    Token t = signing_token(sim, d, sent_envelope(sim, d, sample_pdf_base64()));
    HttpResult page = request(sim, t.url);
    ASSERT_EQ(press(sim, t.url, page.body, "finish").status, 302);

    // The page's own link, as the browser follows it a second time.
    Visit reload = browse(sim, attribute(page.body, "reload", "href").value());
    // Fatal, so that hops[0] below is known to be the redirect and not the final page.
    ASSERT_GE(reload.hops.size(), 2u);
    EXPECT_EQ(reload.hops[0].status, 302);
    EXPECT_EQ(reload.final_url(), base_of(sim) + "processing_on_ttl_expired.html");
    EXPECT_EQ(reload.last.status, 200);

    // Posts the page fetched before the first press, whose session field names the finished
    // session.
    HttpResult twice = press(sim, t.url, page.body, "finish");
    EXPECT_EQ(twice.status, 410) << "a finished session was finished again";
}

TEST(SimSigningPage, ACompletedEnvelopeOpensForViewingWhoseCloseIsViewingComplete) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    std::string envelope = sent_envelope(sim, d, sample_pdf_base64());
    Token t = signing_token(sim, d, envelope);
    // Completes the envelope. The page is not kept, because what follows works with a new token.
    ASSERT_EQ(press(sim, t.url, request(sim, t.url).body, "finish").status, 302);

    // The plug-in's reissue: the first recipient's name from RequestEnvelope,
    // then a new token for it.
    HttpResult listed = sim.post_soap(kApiPath, api_action("RequestEnvelope"),
                                      request_envelope_request(d.username, d.password, envelope));
    EXPECT_EQ(element_text(listed.body, "UserName"), "Demo Signer");
    // The same call as for signing; the state of the envelope alone decides that the address opens
    // for viewing.
    Token view = signing_token(sim, d, envelope);
    ASSERT_EQ(view.status, 200);
    HttpResult page = request(sim, view.url);
    ASSERT_EQ(page.status, 200);
    expect_plain_page(page.body);
    EXPECT_NE(page.body.find(">Quarvel PDF<"), std::string::npos);
    HttpResult closed = press(sim, view.url, page.body, "close");
    // Compared without as_received(), since this address contains no escapes.
    EXPECT_EQ(location_of(closed),
              base_of(sim) + "change_on_viewing_complete.html?event=viewing_complete");
    EXPECT_EQ(follow(sim, view.url, closed).final_url(),
              base_of(sim) + "processing_on_viewing_complete.html");
}

// --- the sender console -----------------------------------------------------

struct ConsoleCase {
    const char* button;
    // The value of the event parameter in the return address, with the service's own capitals.
    const char* event;
    bool names_envelope;
    const char* final_page;
    bool still_draft; ///< a sender token can be had again
    // Two when the console stored the rows typed in by the test, none when it dropped them.
    int recipients;   ///< RequestEnvelope lists this many afterwards
};

void PrintTo(const ConsoleCase& c, std::ostream* os) {
    *os << c.button;
}

class SimSenderConsole : public ::testing::TestWithParam<ConsoleCase> {};

// Opens the console for a draft without recipients, fills in two rows and presses one button. It
// then checks the redirect, the final page and what the press left of the draft.
TEST_P(SimSenderConsole, EachButtonReturnsToTheReturnUrlWithItsEvent) {
    const ConsoleCase& c = GetParam();
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    HttpResult created = sim.post_soap(
        kApiPath, api_action("CreateEnvelope"),
        create_envelope_request(d.username, d.password, d.account_id, sample_pdf_base64(), {}, ""));
    std::string envelope = element_text(created.body, "EnvelopeID");
    Token t = sender_token(sim, d, envelope);
    ASSERT_EQ(t.status, 200);
    HttpResult page = request(sim, t.url);
    ASSERT_EQ(page.status, 200);
    expect_plain_page(page.body);
    EXPECT_NE(page.body.find(">Quarvel PDF<"), std::string::npos);
    // The draft was created without recipients, so this first row is the console's own suggestion
    // of the member.
    EXPECT_EQ(attribute(page.body, "recipient-name-1", "value"), "Demo Signer");
    EXPECT_EQ(attribute(page.body, "recipient-email-1", "value"), d.email);
    // The second row has to exist and be empty. A missing row gives nullopt, which is not equal to
    // an empty string.
    EXPECT_EQ(attribute(page.body, "recipient-email-2", "value"), "");

    // The same two rows are sent with every button, so the number listed afterwards shows which
    // buttons store them.
    HttpResult pressed = press(sim, t.url, page.body, c.button,
                               {{"recipient-name-1", "Demo Signer"},
                                {"recipient-email-1", d.email},
                                {"recipient-name-2", "Second Signer"},
                                {"recipient-email-2", "second@quarvel.example"}});
    EXPECT_EQ(pressed.status, 302) << pressed.body;
    // The envelope's id comes last and is left out after a cancel. The order of the parameters
    // counts, since the whole address is compared.
    std::string expected = base_of(sim) + "change_on_send_complete?app_title=Quarvel%20Reader" +
                           "&event=" + c.event +
                           (c.names_envelope ? "&envelopeId=" + envelope : "");
    EXPECT_EQ(location_of(pressed), as_received(expected));
    Visit v = follow(sim, t.url, pressed);
    EXPECT_EQ(v.final_url(), base_of(sim) + c.final_page);
    EXPECT_EQ(v.last.status, 200);

    // A sender token is to be had for drafts only, so the refusal after sending shows that the
    // envelope has left that state.
    EXPECT_EQ(sender_token(sim, d, envelope).status, c.still_draft ? 200 : 500);
    HttpResult listed = sim.post_soap(kApiPath, api_action("RequestEnvelope"),
                                      request_envelope_request(d.username, d.password, envelope));
    int recipients = 0;
    // The closing bracket keeps the enclosing or longer element names that begin with "<Recipient"
    // from being counted.
    for (auto at = listed.body.find("<Recipient>"); at != std::string::npos;
         at = listed.body.find("<Recipient>", at + 1))
        ++recipients;
    EXPECT_EQ(recipients, c.recipients) << listed.body;
}

// Send and save keep the two rows, the other three leave none. Send is the only one that ends the
// draft; after discard the envelope is a draft still.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimSenderConsole,
    ::testing::Values(
        ConsoleCase{"send", "Send", true, "processing_send_on_complete.html", false, 2},
        ConsoleCase{"save", "Save", true, "processing_send_on_save_disable.html", true, 2},
        ConsoleCase{"discard", "Cancel", false, "processing_send_on_cancel_disable.html", true, 0},
        ConsoleCase{"error", "Error", true, "processing_send_on_error.html", true, 0},
        ConsoleCase{"session-end", "SessionEnd", true, "processing_send_on_session_end.html", true,
                    0}),
    [](const auto& info) {
        std::string name = info.param.button;
        std::erase(name, '-');
        return name;
    });

TEST(SimSenderConsoleRows, SendingWithoutUsableRecipientsShowsTheConsoleAgain) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    HttpResult created = sim.post_soap(
        kApiPath, api_action("CreateEnvelope"),
        create_envelope_request(d.username, d.password, d.account_id, sample_pdf_base64(), {}, ""));
    std::string envelope = element_text(created.body, "EnvelopeID");
    Token t = sender_token(sim, d, envelope);
    // Fetched once; later rounds work with the page that the refusal returned.
    std::string page = request(sim, t.url).body;
    // No row filled in, an address that is none, and an address without a name, each with a part
    // of the message expected for it.
    const std::vector<std::pair<httplib::Params, std::string>> refused = {
        {{{"recipient-name-1", ""}, {"recipient-email-1", ""}}, "at least one recipient"},
        {{{"recipient-name-1", "A"}, {"recipient-email-1", "not-an-address"}},
         "is not an e-mail address"},
        {{{"recipient-name-1", ""}, {"recipient-email-1", "a@quarvel.example"}},
         "needs a name and an e-mail address"},
    };
    for (const auto& [fields, complaint] : refused) {
        HttpResult r = press(sim, t.url, page, "send", fields);
        // A refusal answers the post with the console itself instead of a redirect, so the sender
        // can correct the rows.
        EXPECT_EQ(r.status, 200) << complaint;
        EXPECT_NE(r.body.find(complaint), std::string::npos) << r.body;
        EXPECT_NE(tag_with_id(r.body, "console-error"), "");
        // The next press uses the form as the refusal gave it back, which shows that the returned
        // page works and not just the first one.
        page = r.body;
    }
    HttpResult sent =
        press(sim, t.url, page, "send",
              {{"recipient-name-1", "A"}, {"recipient-email-1", "a@quarvel.example"}});
    EXPECT_EQ(sent.status, 302) << "the console stays usable after a refusal";
}

// --- the member console -----------------------------------------------------

TEST(SimMemberConsole, ShowsTheAccountsDraftsForABareEmailUserName) {
    // The shared account may hold drafts of other tests, so the checks below look for the two ids
    // made here and do not count the list.
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    HttpResult created = sim.post_soap(
        kApiPath, api_action("CreateEnvelope"),
        create_envelope_request(d.username, d.password, d.account_id, sample_pdf_base64(), {}, ""));
    std::string draft = element_text(created.body, "EnvelopeID");
    // Belongs to the same account as the draft, so its absence from the list is due to its state.
    std::string sent = sent_envelope(sim, d, sample_pdf_base64());

    // The session tab asks with the e-mail address alone.
    HttpResult r = sim.post_soap(kApiPath, api_action("GetAuthenticationToken"),
                                 authentication_token_request(d.email, d.password, draft));
    ASSERT_EQ(r.status, 200) << r.body;
    std::string url = unescape_amp(element_text(r.body, "GetAuthenticationTokenResult"));
    HttpResult page = request(sim, url);
    ASSERT_EQ(page.status, 200) << url;
    expect_plain_page(page.body);
    // The draft named in the token request is the one marked as current.
    EXPECT_EQ(attribute(page.body, "draft-" + draft, "class"), "current") << page.body;
    EXPECT_EQ(tag_with_id(page.body, "draft-" + sent), "") << "a sent envelope is no draft";
    // The page's contents were taken from the first request, since a second one with the same
    // address gets no console.
    EXPECT_EQ(request(sim, url).status, 410) << "the console address works once";
}

struct UserNameCase {
    const char* name;
    std::string operation;
    std::string username;
    std::string password;
    // Otherwise the text of the fault's ErrorCode, expected together with status 500.
    const char* error_code; ///< empty: accepted
};

void PrintTo(const UserNameCase& c, std::ostream* os) {
    *os << c.name;
}

class SimBareEmail : public ::testing::TestWithParam<UserNameCase> {};

TEST_P(SimBareEmail, OnlyTheConsoleTokenTakesTheEmailAlone) {
    const UserNameCase& c = GetParam();
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    std::string envelope = create_demo_envelope(sim, d);
    // An operation other than GetAuthenticationToken gets the RequestEnvelope body, so a case for
    // a third operation needs a branch here.
    std::string body = c.operation == "GetAuthenticationToken"
                           ? authentication_token_request(c.username, c.password, envelope)
                           : request_envelope_request(c.username, c.password, envelope);
    HttpResult r = sim.post_soap(kApiPath, api_action(c.operation), body);
    // Made a std::string first, because comparing the pointer would not tell whether the text is
    // empty.
    if (std::string(c.error_code).empty()) {
        EXPECT_EQ(r.status, 200) << r.body;
    } else {
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(element_text(r.body, "ErrorCode"), c.error_code) << r.body;
    }
}

const std::string kDemo = "demo@quarvel.example";
// The integrator key stands directly before the address, with nothing between them. It comes from
// the default settings, so the test follows a change there.
const std::string kKeyedDemo = service::ServiceSettings{}.integrator_key + kDemo;

// A bare address is accepted for the console token and gets code 3 for RequestEnvelope, the code
// an unknown key gets as well. A wrong password gets code 1, which shows that leaving out the key
// does not skip the password check.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimBareEmail,
    ::testing::Values(
        UserNameCase{"ConsoleWithBareEmail", "GetAuthenticationToken", kDemo, "demo-pass-1", ""},
        UserNameCase{"ConsoleWithKey", "GetAuthenticationToken", kKeyedDemo, "demo-pass-1", ""},
        UserNameCase{"ConsoleWithBareEmailWrongPassword", "GetAuthenticationToken", kDemo, "wrong",
                     "1"},
        UserNameCase{"ConsoleWithUnknownKey", "GetAuthenticationToken",
                     "[QRVL-00000000-0000-4000-8000-000000000000]" + kDemo, "demo-pass-1", "3"},
        UserNameCase{"EnvelopeWithBareEmail", "RequestEnvelope", kDemo, "demo-pass-1", "3"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the return pages -------------------------------------------------------

struct ReturnCase {
    const char* name;
    std::string request;    ///< after the base address, as the browser sends it
    const char* final_page; ///< empty: the request's own page, without redirect
};

void PrintTo(const ReturnCase& c, std::ostream* os) {
    *os << c.name;
}

class SimReturnPages : public ::testing::TestWithParam<ReturnCase> {};

// Requests one address and expects the final one to match exactly, without a leftover query. Rows
// with a final page must take one redirect, the others none.
TEST_P(SimReturnPages, EndExactlyOnTheBaseAddressAndThePageName) {
    const ReturnCase& c = GetParam();
    SimProcess& sim = SimProcess::shared();
    Visit v = browse(sim, base_of(sim) + c.request);
    // Tests the first character: an empty final page means that the requested page is itself the
    // end.
    const std::string final_page = *c.final_page ? c.final_page : c.request;
    EXPECT_EQ(v.final_url(), base_of(sim) + final_page);
    EXPECT_EQ(v.last.status, 200) << v.last.body;
    expect_plain_page(v.last.body);
    EXPECT_EQ(v.hops.size(), *c.final_page ? 2u : 1u) << "one redirect, or none";
    // Looks at every hop but the last, which is the page and has no Location to check. Adding to i
    // avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < v.hops.size(); ++i) {
        // The redirect names a path from the root and drops the query; a query kept here would end
        // up in the final address.
        EXPECT_TRUE(v.hops[i].location.starts_with("/DocuSign/")) << v.hops[i].location;
        EXPECT_EQ(v.hops[i].location.find('?'), std::string::npos) << v.hops[i].location;
    }
}

// The rows with an empty last field are pages answered directly. A final page can itself be asked
// for with a query, as in TtlExpiredWithEvent, and then redirects to its own address without it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimReturnPages,
    ::testing::Values(
        ReturnCase{"TransferProgressBar", "transfer_progress_bar.html", ""},
        ReturnCase{"SendComplete", "processing_send_on_complete.html", ""},
        ReturnCase{"ViewingComplete", "processing_on_viewing_complete.html", ""},
        ReturnCase{"Cancel", "processing_on_cancel.html", ""},
        ReturnCase{"Decline", "processing_on_decline.html", ""},
        ReturnCase{"FaxPending", "processing_on_fax_pending.html", ""},
        ReturnCase{"SaveDisable", "processing_send_on_save_disable.html", ""},
        ReturnCase{"CancelDisable", "processing_send_on_cancel_disable.html", ""},
        ReturnCase{"SendError", "processing_send_on_error.html", ""},
        ReturnCase{"SessionEnd", "processing_send_on_session_end.html", ""},
        ReturnCase{"SessionTimeOut", "processing_on_session_time_out.html", ""},
        ReturnCase{"TtlExpired", "processing_on_ttl_expired.html", ""},
        ReturnCase{"Exception", "processing_on_exception.html", ""},
        ReturnCase{"AccessCodeFailed", "processing_on_access_code_failed.html", ""},
        ReturnCase{"IdCheckFailed", "processing_on_id_check_failed.html", ""},
        ReturnCase{"TtlExpiredWithEvent", "processing_on_ttl_expired.html?event=ttl_expired",
                   "processing_on_ttl_expired.html"},
        ReturnCase{"SigningComplete", "change_on_signing_complete.html?event=signing_complete",
                   "transfer_progress_bar.html"},
        ReturnCase{"ChangeViewingComplete",
                   "change_on_viewing_complete.html?event=viewing_complete",
                   "processing_on_viewing_complete.html"},
        ReturnCase{"FinishLater",
                   "processing_sign_on_finish%20later.html?app_title=Quarvel%20Reader&event=cancel",
                   "processing_on_cancel.html"},
        ReturnCase{"SignDecline",
                   "processing_sign_on_decline.html?app_title=Quarvel%20Tessary&event=decline",
                   "processing_on_decline.html"},
        ReturnCase{"ChangeFaxPending", "change_on_fax_pending.html?event=fax_pending",
                   "processing_on_fax_pending.html"},
        ReturnCase{"SendEventSend",
                   "change_on_send_complete?app_title=Quarvel%20Reader&event=Send&envelopeId=x",
                   "processing_send_on_complete.html"},
        ReturnCase{"SendEventSave", "change_on_send_complete?app_title=Quarvel%20Reader&event=Save",
                   "processing_send_on_save_disable.html"},
        ReturnCase{"SendEventCancel",
                   "change_on_send_complete?app_title=Quarvel%20Reader&event=Cancel",
                   "processing_send_on_cancel_disable.html"},
        ReturnCase{"SendEventError",
                   "change_on_send_complete?app_title=Quarvel%20Reader&event=Error",
                   "processing_send_on_error.html"},
        ReturnCase{"SendEventSessionEnd",
                   "change_on_send_complete?app_title=Quarvel%20Tessary&event=SessionEnd",
                   "processing_send_on_session_end.html"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimReturnPageLog, NamesTheAppTitleAndTheEventOfEachRequest) {
    // An instance of its own, since the test counts the log entries exactly and requests of other
    // tests would add to them.
    SimProcess sim;
    Visit v = browse(sim, base_of(sim) +
                              "change_on_send_complete?app_title=Quarvel%20Tessary&event=Save");
    ASSERT_EQ(v.last.status, 200);
    std::vector<nlohmann::json> returns;
    // The log covers the other servers as well, so the entries are filtered. The entry is const
    // here, where the JSON library needs the key to exist.
    for (const auto& line : sim.request_log())
        if (line["server"] == "return")
            returns.push_back(line);
    // One entry for the redirect and one for the page it leads to, in the order of the requests.
    ASSERT_EQ(returns.size(), 2u);
    EXPECT_EQ(returns[0]["path"], "/DocuSign/change_on_send_complete");
    // Logged decoded, while the path above is logged without its query.
    EXPECT_EQ(returns[0]["app_title"], "Quarvel Tessary");
    EXPECT_EQ(returns[0]["event"], "Save");
    EXPECT_EQ(returns[0]["status"], 302);
    EXPECT_EQ(returns[1]["path"], "/DocuSign/processing_send_on_save_disable.html");
    // Holds for an event logged as null and for an entry without the field, because reading a
    // missing key of a non-const object yields null.
    EXPECT_TRUE(returns[1]["event"].is_null());
}

TEST(SimReturnPageLog, RefusesUnknownPagesAndEvents) {
    SimProcess& sim = SimProcess::shared();
    EXPECT_EQ(request(sim, base_of(sim) + "no_such_page.html").status, 404);
    // The page exists under a name in lower case; the names are matched with regard to case.
    EXPECT_EQ(request(sim, base_of(sim) + "Transfer_Progress_Bar.html").status, 404);
    // A known page with an unknown event gets 400, as does the one without an event below, while
    // an unknown page gets 404.
    EXPECT_EQ(request(sim, base_of(sim) + "change_on_send_complete?event=Explode").status, 400);
    EXPECT_EQ(request(sim, base_of(sim) + "change_on_send_complete").status, 400);
}

// --- SOAPAction forms and activation ---------------------------------------

TEST(SimSoapAction, TheWsdlsHttpFormIsTakenForEveryApiOperation) {
    SimProcess& sim = SimProcess::shared();
    DemoLogin d = demo_login(sim);
    // The action is put in double quotes, which are part of the header's value in SOAP 1.1.
    auto wsdl_action = [](const std::string& op) {
        return "\"http://www.docusign.net/API/3.0/" + op + "\"";
    };
    // Checks the status and hands the answer back, so the first call can supply the envelope id
    // that the next ones need.
    auto call = [&](const std::string& op, const std::string& body) {
        HttpResult r = sim.post_soap(kApiPath, wsdl_action(op), body);
        EXPECT_EQ(r.status, 200) << op << ": " << r.body;
        return r;
    };
    // Has to come first, and sending has to follow it: the recipient token below is asked for on
    // an envelope that has been sent.
    std::string signed_one =
        element_text(call("CreateEnvelope",
                          create_envelope_request(d.username, d.password, d.account_id,
                                                  sample_pdf_base64(), {d.email}, "Demo Signer"))
                         .body,
                     "EnvelopeID");
    call("SendEnvelope", send_envelope_request(d.username, d.password, signed_one, d.account_id));
    call("RequestRecipientToken", recipient_token_request(d.username, d.password, signed_one,
                                                          "Demo Signer", d.email, base_of(sim)));
    call("RequestEnvelope", request_envelope_request(d.username, d.password, signed_one));
    call("GetAuthenticationToken",
         authentication_token_request(d.username, d.password, signed_one));
    // A second envelope, because the first one was sent and a sender token is refused for anything
    // but a draft.
    std::string draft = create_demo_envelope(sim, d);
    call("RequestSenderToken",
         sender_token_request(d.username, d.password, d.account_id, draft, base_of(sim) + "x"));
}

TEST(SimActivation, TheLinkActivatesOnceAndSaysSo) {
    // A fresh instance, so the mailbox holds the mail of this sign-up and the address is not
    // registered yet.
    SimProcess sim;
    auto s = sim.settings_for_client();
    const std::string email = "activate.me@quarvel.example";
    HttpResult signed_up =
        sim.post_soap(kAccountPath, new_account_action(),
                      new_account_request(s, email, "Activate Me", "fresh-pass-9"),
                      {{"X-DocuSign-Authentication", docusign_authentication(s)}});
    ASSERT_EQ(element_text(signed_up.body, "Success"), "true") << signed_up.body;
    // Called before and after the activation with the same correct password, so a different status
    // can only come from the activation.
    auto login = [&] {
        return sim
            .post_soap(kCredentialPath, login_action(), login_request(s, email, "fresh-pass-9"))
            .status;
    };
    EXPECT_EQ(login(), 500) << "a member logs in only after activation";

    std::string link;
    // Takes the address from the mail as a member would. Files without an activation link are
    // passed over.
    for (const auto& entry : std::filesystem::directory_iterator(sim.data_dir() + "/mailbox")) {
        std::ifstream in(entry.path());
        std::string mail((std::istreambuf_iterator<char>(in)), {});
        const auto at = mail.find("http://");
        const auto code = mail.find("/activate?code=", at);
        if (at != std::string::npos && code != std::string::npos)
            link = mail.substr(at, mail.find_first_not_of("0123456789abcdef", code + 15) - at);
    }
    ASSERT_FALSE(link.empty());
    // Keeps everything up to and including "code=" and puts 32 zeros in place of the code, to
    // separate a code that is unknown from one that is used up.
    const std::string unknown = link.substr(0, link.find("code=") + 5) + std::string(32, '0');
    struct Opened {
        std::string url;
        int status;
        const char* title;
    };
    // The order matters: the first opening uses the link up, so the same address gives 200 and
    // then 410.
    for (const Opened& o :
         {Opened{link, 200, "Account activated"}, Opened{link, 410, "Activation link already used"},
          Opened{unknown, 404, "Unknown activation link"}}) {
        HttpResult page = request(sim, o.url);
        EXPECT_EQ(page.status, o.status) << o.url;
        EXPECT_NE(page.body.find(std::string("<h1 id=\"title\">") + o.title + "</h1>"),
                  std::string::npos)
            << page.body;
        expect_plain_page(page.body);
    }
    // Also shows that opening the used link again did not undo the activation.
    EXPECT_EQ(login(), 200);
}

} // namespace
} // namespace qv_test
