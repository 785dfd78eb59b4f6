// What the benchmark floors that load the local service's pages in a plain
// WebKit view share with the plug-in's browser.
#pragma once

#include <webkit2/webkit2.h>

namespace bench {

/// The check the plug-in's browser makes of a certificate WebKit refused: valid
/// for the page's host and issued by `ca` (the local service's CA). When it is,
/// the certificate is accepted for that host and the page is loaded again;
/// returns whether it was.
inline bool accept_if_issued_by(WebKitWebView* web, const char* failing_uri,
                                GTlsCertificate* certificate, GTlsCertificate* ca) {
    GUri* parsed = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
    const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
    bool trusted = false;
    if (host && ca) {
        GSocketConnectable* identity = g_network_address_new(host, 0);
        trusted = g_tls_certificate_verify(certificate, identity, ca) == 0;
        g_object_unref(identity);
    }
    if (trusted) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(web),
                                                          certificate, host);
        G_GNUC_END_IGNORE_DEPRECATIONS
        webkit_web_view_load_uri(web, failing_uri);
    }
    if (parsed)
        g_uri_unref(parsed);
    return trusted;
}

} // namespace bench
