#include "signing_flow.h"

#include "util.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace qv_test {

namespace fs = std::filesystem;

std::string test_pdf(const std::vector<TestPage>& pages, bool xref_stream) {
    auto num = [](double v) {
        std::ostringstream s;
        s << v;
        return s.str();
    };
    std::vector<std::string> objects;
    std::string kids;
    const std::size_t first_page = 4;
    for (std::size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string(first_page + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(pages.size()) + " /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const TestPage& p = pages[i];
        std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(p.width) + " " +
                           num(p.height) + "]";
        if (p.crop)
            page += " /CropBox [" + num((*p.crop)[0]) + " " + num((*p.crop)[1]) + " " +
                    num((*p.crop)[2]) + " " + num((*p.crop)[3]) + "]";
        if (p.rotate)
            page += " /Rotate " + std::to_string(p.rotate);
        page += " /Contents " + std::to_string(first_page + 2 * i + 1) + " 0 R >>";
        objects.push_back(page);
        objects.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" +
                          p.content + "\nendstream");
    }
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    const std::size_t size = objects.size() + 1;
    if (!xref_stream) {
        out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
        for (std::size_t off : offsets) {
            char line[24];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
        return out;
    }
    offsets.push_back(xref); // the stream lists itself
    std::string data;
    auto entry = [&](int type, std::size_t field, int gen) {
        data += static_cast<char>(type);
        for (int b = 3; b >= 0; --b)
            data += static_cast<char>((field >> (8 * b)) & 0xFF);
        data += static_cast<char>((gen >> 8) & 0xFF);
        data += static_cast<char>(gen & 0xFF);
    };
    entry(0, 0, 65535);
    for (std::size_t off : offsets)
        entry(1, off, 0);
    out += std::to_string(size) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size + 1) +
           " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(data.size()) + " >>\nstream\n" +
           data + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

namespace {

std::string recipients_xml(const std::vector<std::pair<std::string, std::string>>& recipients) {
    std::string out = "<Recipients>";
    int n = 0;
    for (const auto& [name, email] : recipients) {
        const std::string id = std::to_string(++n);
        out += "<Recipient><ID>" + id + "</ID><UserName>" + escape(name) + "</UserName><Email>" +
               escape(email) + "</Email><Type>Signer</Type><RoutingOrder>" + id +
               "</RoutingOrder></Recipient>";
    }
    return out + "</Recipients>";
}

std::string create_request(const DemoLogin& login, const std::string& pdf,
                           const std::vector<std::pair<std::string, std::string>>& recipients,
                           const std::string& extra) {
    return soap_frame(login.username, login.password,
                      "<CreateEnvelope xmlns=\"http://www.docusign.net/API/3.0\"><Envelope>"
                      "<AccountId>" +
                          login.account_id +
                          "</AccountId><Documents><Document><ID>1</ID><Name>Quarvel PDF</Name>"
                          "<PDFBytes>" +
                          sim::base64_encode(pdf) + "</PDFBytes></Document></Documents>" +
                          (recipients.empty() ? "" : recipients_xml(recipients)) +
                          "<Subject>Please sign</Subject><EmailBlurb>Quarvel_Content</EmailBlurb>" +
                          extra + "</Envelope></CreateEnvelope>");
}

std::string hidden_code(const std::string& html) {
    const std::string field = "name=\"s\" value=\"";
    const auto at = html.find(field);
    if (at == std::string::npos)
        return "";
    const auto value = at + field.size();
    return html.substr(value, html.find('"', value) - value);
}

} // namespace

std::string send_envelope(const SimProcess& sim, const DemoLogin& login, const std::string& pdf,
                          const std::vector<std::pair<std::string, std::string>>& recipients,
                          const std::string& extra) {
    HttpResult created = sim.post_soap(kApiPath, api_action("CreateEnvelope"),
                                       create_request(login, pdf, recipients, extra));
    EXPECT_EQ(created.status, 200) << created.body;
    const std::string envelope = element_text(created.body, "EnvelopeID");
    HttpResult sent = sim.post_soap(
        kApiPath, api_action("SendEnvelope"),
        send_envelope_request(login.username, login.password, envelope, login.account_id));
    EXPECT_EQ(sent.status, 200) << sent.body;
    return envelope;
}

std::string draft_envelope(const SimProcess& sim, const DemoLogin& login, const std::string& pdf) {
    HttpResult created =
        sim.post_soap(kApiPath, api_action("CreateEnvelope"),
                      create_request(login, pdf, {{"Demo Signer", login.email}}, ""));
    EXPECT_EQ(created.status, 200) << created.body;
    return element_text(created.body, "EnvelopeID");
}

SigningPage open_signing_page(const SimProcess& sim, const DemoLogin& login,
                              const std::string& envelope, const std::string& user_name,
                              const std::string& email) {
    HttpResult token = sim.post_soap(
        kApiPath, api_action("RequestRecipientToken"),
        recipient_token_request(login.username, login.password, envelope, user_name, email,
                                sim.settings_for_client().return_page_base_url));
    EXPECT_EQ(token.status, 200) << token.body;
    const std::string url = unescape_amp(element_text(token.body, "RequestRecipientTokenResult"));
    const auto path = url.find('/', url.find("://") + 3);
    HttpResult page = sim.https_get(url.substr(path));
    EXPECT_EQ(page.status, 200) << page.body;
    return {page.body, hidden_code(page.body)};
}

HttpResult click_page(const SimProcess& sim, const SigningPage& page, int page_number, double x,
                      double y) {
    const std::string form = "s=" + page.code + "&page=" + std::to_string(page_number) +
                             "&at.x=" + std::to_string(x) + "&at.y=" + std::to_string(y);
    return sim.https_post("/Signing/place", form, "application/x-www-form-urlencoded");
}

HttpResult press_button(const SimProcess& sim, const SigningPage& page, const std::string& button) {
    return sim.https_post("/Signing/act", "s=" + page.code + "&action=" + button,
                          "application/x-www-form-urlencoded");
}

std::optional<std::string> element_attribute(const std::string& html, const std::string& id,
                                             const std::string& name) {
    const auto at = html.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return std::nullopt;
    const auto start = html.rfind('<', at);
    const std::string tag = html.substr(start, html.find('>', at) + 1 - start);
    const std::string key = " " + name + "=\"";
    const auto value = tag.find(key);
    if (value == std::string::npos)
        return std::nullopt;
    std::string v =
        tag.substr(value + key.size(), tag.find('"', value + key.size()) - value - key.size());
    for (auto p = v.find("&amp;"); p != std::string::npos; p = v.find("&amp;", p + 1))
        v.replace(p, 5, "&");
    return v;
}

std::string envelope_request(const std::string& operation, const std::string& username,
                             const std::string& password, const std::string& envelope,
                             const std::string& extra) {
    return soap_frame(username, password,
                      "<" + operation + " xmlns=\"http://www.docusign.net/API/3.0\"><EnvelopeID>" +
                          envelope + "</EnvelopeID>" + extra + "</" + operation + ">");
}

std::optional<std::string> pdf_bytes(const std::string& answer, int which) {
    std::size_t at = 0;
    for (int i = 0; i <= which; ++i) {
        at = answer.find("<PDFBytes>", at);
        if (at == std::string::npos)
            return std::nullopt;
        at += 10;
    }
    const auto end = answer.find("</PDFBytes>", at);
    if (end == std::string::npos)
        return std::nullopt;
    return sim::base64_decode(std::string_view(answer).substr(at, end - at));
}

TempFolder::TempFolder() {
    std::string t = (fs::temp_directory_path() / "qv-sim-docs-XXXXXX").string();
    path = mkdtemp(t.data());
}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string TempFolder::write(const std::string& name, const std::string& bytes) const {
    const fs::path file = path / name;
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        ADD_FAILURE() << "cannot write " << file;
    if (f)
        std::fclose(f);
    return file.string();
}

std::string run_command(const std::string& command) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return "cannot run " + command;
    std::string output;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        output.append(buf, n);
    pclose(p);
    return output;
}

std::string pdfsig(const std::string& file) {
    return run_command("pdfsig '" + file + "'");
}

std::string page_text(const std::string& file, int page) {
    const std::string n = std::to_string(page);
    return run_command("pdftotext -q -f " + n + " -l " + n + " '" + file + "' -");
}

int page_count(const std::string& file) {
    std::smatch m;
    const std::string info = run_command("pdfinfo '" + file + "'");
    if (std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")))
        return std::stoi(m[1]);
    return -1;
}

std::vector<WordBox> page_words(const std::string& file, int page) {
    const std::string n = std::to_string(page);
    const std::string html =
        run_command("pdftotext -q -bbox -f " + n + " -l " + n + " '" + file + "' -");
    std::vector<WordBox> out;
    const std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                          "yMax=\"([0-9.]+)\">([^<]*)</word>");
    for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it)
        out.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                       std::stod((*it)[4])});
    return out;
}

} // namespace qv_test
