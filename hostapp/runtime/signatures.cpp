#include "runtime/signatures.h"

#include "runtime/host_runtime.h"
#include "runtime/host_texts.h"

#include <Form.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poppler.h>

namespace qvhost {

// ---- the state of a signature ------------------------------------------------------
SignatureVerdict classify_signature(PopplerVerdict verdict, ByteRangeCoverage coverage,
                                    CertificateTrust trust, bool format_supported) {
    using S = SignatureState;
    using R = SignatureReason;
    switch (verdict) {
    case PopplerVerdict::digest_mismatch:
        return {S::changed, R::digest_mismatch};
    case PopplerVerdict::invalid:
        return {S::unverifiable, R::signature_invalid};
    case PopplerVerdict::decoding_error:
        return {S::unverifiable, R::decoding_error};
    case PopplerVerdict::generic_error:
        return {S::unverifiable, R::verification_failed};
    case PopplerVerdict::not_found:
        return {S::unverifiable, R::not_found};
    case PopplerVerdict::not_verified:
        // poppler leaves a signature unchecked when it cannot read its range or
        // does not know its format.
        if (!format_supported)
            return {S::unverifiable, R::unsupported_format};
        if (coverage == ByteRangeCoverage::unreadable)
            return {S::unverifiable, R::range_unreadable};
        return {S::unverifiable, R::not_verified};
    case PopplerVerdict::valid:
        break;
    }
    // The digest matches what was signed; what it was computed over decides the rest.
    switch (coverage) {
    case ByteRangeCoverage::bytes_after:
        return {S::changed, R::appended_after_signing};
    case ByteRangeCoverage::incomplete:
        return {S::unverifiable, R::range_incomplete};
    case ByteRangeCoverage::unreadable:
        return {S::unverifiable, R::range_unreadable};
    case ByteRangeCoverage::whole_file:
        break;
    }
    switch (trust) {
    case CertificateTrust::trusted:
        return {S::valid, R::none};
    case CertificateTrust::unknown_issuer:
        return {S::unverifiable, R::unknown_issuer};
    case CertificateTrust::outside_validity:
        return {S::unverifiable, R::outside_validity};
    case CertificateTrust::not_for_signing:
        return {S::unverifiable, R::not_for_signing};
    case CertificateTrust::error:
    case CertificateTrust::not_checked:
        break;
    }
    return {S::unverifiable, R::certificate_error};
}

ByteRangeCoverage byte_range_coverage(const std::vector<std::int64_t>& bounds,
                                      const std::vector<unsigned char>& file) {
    const auto size = static_cast<std::int64_t>(file.size());
    if (bounds.size() < 2 || bounds.size() % 2 != 0)
        return ByteRangeCoverage::unreadable;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        if (bounds[i] < 0 || bounds[i] > size)
            return ByteRangeCoverage::unreadable;
        if (i > 0 && bounds[i] < bounds[i - 1])
            return ByteRangeCoverage::unreadable;
    }
    // Exactly two parts, from the first byte, parted by the signature's value alone.
    if (bounds.size() != 4 || bounds[0] != 0)
        return ByteRangeCoverage::incomplete;
    const std::int64_t gap_start = bounds[1];
    const std::int64_t gap_end = bounds[2];
    if (gap_end - gap_start < 2 || file[gap_start] != '<' || file[gap_end - 1] != '>')
        return ByteRangeCoverage::incomplete;
    for (std::int64_t i = gap_start + 1; i < gap_end - 1; ++i)
        if (!std::isxdigit(file[i]))
            return ByteRangeCoverage::incomplete;
    return bounds[3] == size ? ByteRangeCoverage::whole_file : ByteRangeCoverage::bytes_after;
}

// ---- the trusted issuers ---------------------------------------------------------------
namespace {

std::string name_text(X509_NAME* name) {
    if (!name)
        return {};
    // The common name, else the whole name on one line.
    const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (at >= 0) {
        ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
        unsigned char* utf8 = nullptr;
        const int n = ASN1_STRING_to_UTF8(&utf8, data);
        if (n >= 0) {
            std::string out(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(n));
            OPENSSL_free(utf8);
            return out;
        }
    }
    char* line = X509_NAME_oneline(name, nullptr, 0);
    std::string out = line ? line : "";
    OPENSSL_free(line);
    return out;
}

std::optional<std::int64_t> signed_time_of(PKCS7* p7) {
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
    if (!infos || sk_PKCS7_SIGNER_INFO_num(infos) < 1)
        return std::nullopt;
    ASN1_TYPE* value =
        PKCS7_get_signed_attribute(sk_PKCS7_SIGNER_INFO_value(infos, 0), NID_pkcs9_signingTime);
    if (!value || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME))
        return std::nullopt;
    std::tm tm{};
    if (ASN1_TIME_to_tm(value->value.asn1_string, &tm) != 1)
        return std::nullopt;
    return static_cast<std::int64_t>(timegm(&tm));
}

bool has_extended_usage(X509* cert, const char* oid) {
    auto* usages = static_cast<EXTENDED_KEY_USAGE*>(
        X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr));
    if (!usages)
        return false;
    ASN1_OBJECT* wanted = OBJ_txt2obj(oid, 1);
    bool found = false;
    for (int i = 0; wanted && i < sk_ASN1_OBJECT_num(usages); ++i)
        found = found || OBJ_cmp(sk_ASN1_OBJECT_value(usages, i), wanted) == 0;
    ASN1_OBJECT_free(wanted);
    sk_ASN1_OBJECT_pop_free(usages, ASN1_OBJECT_free);
    return found;
}

// A certificate may sign documents when its key usage (if it names any) allows
// signatures and its extended key usage (if any) names e-mail protection,
// document signing, Adobe's PDF signing or any use.
bool meant_for_signing(X509* cert) {
    const std::uint32_t usage = X509_get_key_usage(cert);
    if (usage != UINT32_MAX && !(usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
        return false;
    const std::uint32_t extended = X509_get_extended_key_usage(cert);
    if (extended == UINT32_MAX || (extended & (XKU_SMIME | XKU_ANYEKU)))
        return true;
    return has_extended_usage(cert, "1.3.6.1.5.5.7.3.36") || // id-kp-documentSigning
           has_extended_usage(cert, "1.2.840.113583.1.1.5"); // Adobe PDF signing
}

CertificateTrust trust_of_error(int error) {
    switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
        return CertificateTrust::unknown_issuer;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return CertificateTrust::outside_validity;
    default:
        return CertificateTrust::error;
    }
}

} // namespace

TrustedIssuers::TrustedIssuers() : m_store(X509_STORE_new()) {}

TrustedIssuers::~TrustedIssuers() {
    X509_STORE_free(m_store);
}

std::shared_ptr<const TrustedIssuers>
TrustedIssuers::load(const std::vector<std::filesystem::path>& ca_files, std::string* error) {
    std::shared_ptr<TrustedIssuers> issuers(new TrustedIssuers());
    if (!issuers->m_store)
        return issuers;
    X509_STORE_set_default_paths(issuers->m_store);
    std::string problems;
    for (const auto& file : ca_files) {
        int added = 0;
        if (FILE* f = std::fopen(file.c_str(), "rb")) {
            while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
                if (X509_STORE_add_cert(issuers->m_store, cert) == 1)
                    ++added;
                X509_free(cert);
            }
            std::fclose(f);
        }
        if (!added)
            problems += (problems.empty() ? "" : "; ") + file.string() + ": no CA certificate read";
    }
    if (error)
        *error = problems;
    return issuers;
}

TrustedIssuers::CertificateCheck
TrustedIssuers::check(const std::vector<unsigned char>& cms) const {
    CertificateCheck out;
    const unsigned char* p = cms.data();
    PKCS7* p7 = cms.empty() ? nullptr : d2i_PKCS7(nullptr, &p, static_cast<long>(cms.size()));
    if (!p7)
        return out;
    if (PKCS7_type_is_signed(p7) && p7->d.sign) {
        out.signing_time = signed_time_of(p7);
        STACK_OF(X509)* signers = PKCS7_get0_signers(p7, nullptr, 0);
        X509* signer = signers && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
        if (signer) {
            out.subject = name_text(X509_get_subject_name(signer));
            out.issuer = name_text(X509_get_issuer_name(signer));
            X509_STORE_CTX* ctx = X509_STORE_CTX_new();
            if (ctx && m_store &&
                X509_STORE_CTX_init(ctx, m_store, signer, p7->d.sign->cert) == 1) {
                if (X509_verify_cert(ctx) == 1)
                    out.trust = meant_for_signing(signer) ? CertificateTrust::trusted
                                                          : CertificateTrust::not_for_signing;
                else
                    out.trust = trust_of_error(X509_STORE_CTX_get_error(ctx));
            }
            X509_STORE_CTX_free(ctx);
        }
        sk_X509_free(signers);
    }
    PKCS7_free(p7);
    return out;
}

// ---- reading the signatures ------------------------------------------------------------
namespace {

// What poppler's own document model says about one signature field.
struct FieldFacts {
    std::string name;
    bool signed_field = true;
    bool format_supported = true;
    std::vector<std::int64_t> bounds;
    std::vector<unsigned char> cms;
};

void quiet(ErrorCategory, Goffset, const char*) {}

// poppler's process-wide parameters, kept for as long as the process runs.
// poppler-glib checks a signature on a GLib task thread, and that thread may
// drop the last reference to the document after the check has returned: were
// that the last user of the parameters, it would destroy them there, also while
// the process ends.
void keep_poppler_parameters() {
    // Made in static storage and never destroyed.
    alignas(GlobalParamsIniter) static unsigned char storage[sizeof(GlobalParamsIniter)];
    [[maybe_unused]] static const auto* kept = new (storage) GlobalParamsIniter(&quiet);
}

std::optional<std::vector<FieldFacts>> read_fields(const std::vector<unsigned char>& file) {
    keep_poppler_parameters();
    PDFDoc doc(new MemStream(reinterpret_cast<const char*>(file.data()), 0,
                             static_cast<Goffset>(file.size()), Object(objNull)));
    if (!doc.isOk())
        return std::nullopt;
    std::vector<FieldFacts> out;
    for (FormFieldSignature* field : doc.getSignatureFields()) {
        FieldFacts facts;
        if (const GooString* name = field->getFullyQualifiedName())
            facts.name = name->toStr();
        const FormSignatureType type = field->getSignatureType();
        facts.signed_field = type != unsigned_signature_field;
        facts.format_supported =
            type == adbe_pkcs7_sha1 || type == adbe_pkcs7_detached || type == ETSI_CAdES_detached;
        for (Goffset bound : field->getSignedRangeBounds())
            facts.bounds.push_back(static_cast<std::int64_t>(bound));
        if (const GooString* cms = field->getSignature())
            facts.cms.assign(cms->c_str(), cms->c_str() + cms->getLength());
        out.push_back(std::move(facts));
    }
    return out;
}

PopplerVerdict verdict_of(PopplerSignatureStatus status) {
    switch (status) {
    case POPPLER_SIGNATURE_VALID:
        return PopplerVerdict::valid;
    case POPPLER_SIGNATURE_INVALID:
        return PopplerVerdict::invalid;
    case POPPLER_SIGNATURE_DIGEST_MISMATCH:
        return PopplerVerdict::digest_mismatch;
    case POPPLER_SIGNATURE_DECODING_ERROR:
        return PopplerVerdict::decoding_error;
    case POPPLER_SIGNATURE_GENERIC_ERROR:
        return PopplerVerdict::generic_error;
    case POPPLER_SIGNATURE_NOT_FOUND:
        return PopplerVerdict::not_found;
    case POPPLER_SIGNATURE_NOT_VERIFIED:
        break;
    }
    return PopplerVerdict::not_verified;
}

// poppler-glib checks a signature on a GLib task thread, and that thread may
// drop the last reference to the document (and so to its bytes) a little after
// the check has returned. The bytes are lent under a number, never a pointer:
// the loan keeps them alive until poppler gives them back, and every step of it
// is taken under this lock, so it is ordered for any thread that takes part.
struct Loans {
    std::mutex mutex;
    std::condition_variable returned;
    std::map<std::uint64_t, std::shared_ptr<const std::vector<unsigned char>>> out;
    std::uint64_t next = 1;
};

Loans& loans() {
    static Loans* l = new Loans; // lives as long as the process
    return *l;
}

void give_back(gpointer number) {
    Loans& l = loans();
    {
        std::lock_guard lock(l.mutex);
        l.out.erase(GPOINTER_TO_SIZE(number));
    }
    l.returned.notify_all();
}

GBytes* lend(const std::shared_ptr<const std::vector<unsigned char>>& file, std::uint64_t* number) {
    Loans& l = loans();
    {
        std::lock_guard lock(l.mutex);
        *number = l.next++;
        l.out.emplace(*number, file);
    }
    return g_bytes_new_with_free_func(file->data(), file->size(), &give_back,
                                      GSIZE_TO_POINTER(static_cast<gsize>(*number)));
}

// Waits until poppler has let go of the document, so that nothing of a check
// goes on after it (and after the host that ran it). A loan that is not given
// back in time stays out, its bytes kept.
void await_return(std::uint64_t number) {
    Loans& l = loans();
    std::unique_lock lock(l.mutex);
    l.returned.wait_for(lock, std::chrono::seconds(30), [&] { return !l.out.count(number); });
}

// poppler-glib's task thread holds the document (through the field it checks)
// a little past each check. The document is let go here only once it is the
// last holder, so poppler always tears the document down on this thread and
// after the task thread is done with it; the task thread says so through a lock
// of ours, so the order is plain to any thread checker too.
struct SoleHold {
    std::mutex mutex;
    std::condition_variable changed;
    bool sole = false;
};

void hold_changed(gpointer data, GObject*, gboolean is_last_ref) {
    auto* hold = static_cast<SoleHold*>(data);
    std::lock_guard lock(hold->mutex);
    hold->sole = is_last_ref != FALSE;
    hold->changed.notify_all();
}

// Makes `hold` this thread's hold on the document, in place of its reference.
void take_sole_hold(PopplerDocument* pdf, SoleHold* hold) {
    g_object_add_toggle_ref(G_OBJECT(pdf), &hold_changed, hold);
    g_object_unref(pdf);
}

// Waits until every other holder let go, then lets go of the document: it ends
// here, and true. A holder that keeps it past the wait keeps it (and `hold`,
// which a late notification may still reach): false.
bool release_sole_hold(PopplerDocument* pdf, SoleHold* hold) {
    bool sole = false;
    {
        std::unique_lock lock(hold->mutex);
        sole = hold->changed.wait_for(lock, std::chrono::seconds(30), [&] { return hold->sole; });
    }
    g_object_remove_toggle_ref(G_OBJECT(pdf), &hold_changed, hold);
    if (sole)
        delete hold;
    return sole;
}

std::string take_string(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

} // namespace

std::optional<SignatureReport>
check_signatures(std::shared_ptr<const std::vector<unsigned char>> shared_file,
                 const TrustedIssuers& issuers, GCancellable* cancellable) {
    if (!shared_file)
        return std::nullopt;
    const std::vector<unsigned char>& file = *shared_file;
    auto facts = read_fields(file);
    if (!facts)
        return std::nullopt;
    SignatureReport report;
    if (std::none_of(facts->begin(), facts->end(), [](const auto& f) { return f.signed_field; }))
        return report;

    std::uint64_t loan = 0;
    GBytes* bytes = lend(shared_file, &loan);
    PopplerDocument* pdf = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
    g_bytes_unref(bytes);
    if (!pdf) {
        await_return(loan);
        return std::nullopt;
    }
    auto* hold = new SoleHold;
    take_sole_hold(pdf, hold);
    // poppler's fields and its document model's come in the same order; each is
    // matched to the next one of its name, so a field is never given another's range.
    std::multimap<std::string, const FieldFacts*> by_name;
    for (const auto& f : *facts)
        by_name.emplace(f.name, &f);
    bool cancelled = false;
    GList* fields = poppler_document_get_signature_fields(pdf);
    for (GList* l = fields; l; l = l->next) {
        if (g_cancellable_is_cancelled(cancellable)) {
            cancelled = true;
            break;
        }
        auto* field = POPPLER_FORM_FIELD(l->data);
        const std::string name = take_string(poppler_form_field_get_name(field));
        const FieldFacts* own = nullptr;
        if (auto it = by_name.find(name); it != by_name.end()) {
            own = it->second;
            by_name.erase(it);
        }
        if (own && !own->signed_field)
            continue;
        // The digest alone: the certificate is checked below against the host's
        // issuers. poppler is not given the cancellable: a check it drops half
        // way loses its result's memory, so a cancel takes effect between signatures.
        GError* error = nullptr;
        PopplerSignatureInfo* info = poppler_form_field_signature_validate_sync(
            field, PopplerSignatureValidationFlags(0), nullptr, &error);
        if (error)
            g_error_free(error);
        if (g_cancellable_is_cancelled(cancellable)) {
            cancelled = true;
            if (info)
                poppler_signature_info_free(info);
            break;
        }
        SignatureEntry entry;
        entry.field = name;
        PopplerVerdict verdict = PopplerVerdict::not_verified;
        if (info) {
            verdict = verdict_of(poppler_signature_info_get_signature_status(info));
            if (const gchar* signer = poppler_signature_info_get_signer_name(info))
                entry.signer = signer;
            if (GDateTime* time = poppler_signature_info_get_local_signing_time(info))
                entry.signing_time = g_date_time_to_unix(time);
            poppler_signature_info_free(info);
        }
        const ByteRangeCoverage coverage =
            own ? byte_range_coverage(own->bounds, file) : ByteRangeCoverage::unreadable;
        TrustedIssuers::CertificateCheck certificate;
        if (own)
            certificate = issuers.check(own->cms);
        // Whose certificate it is is told either way; its trust counts only for
        // a digest that matched.
        if (verdict != PopplerVerdict::valid)
            certificate.trust = CertificateTrust::not_checked;
        if (entry.signer.empty())
            entry.signer = certificate.subject;
        if (!entry.signing_time)
            entry.signing_time = certificate.signing_time;
        entry.issuer = certificate.issuer;
        entry.trust = certificate.trust;
        const SignatureVerdict v =
            classify_signature(verdict, coverage, certificate.trust, !own || own->format_supported);
        entry.state = v.state;
        entry.reason = v.reason;
        report.entries.push_back(std::move(entry));
    }
    g_list_free_full(fields, g_object_unref);
    // The bytes come back as the document ends; one that outlived the wait keeps
    // its loan out, as a loan not given back in time does.
    if (release_sole_hold(pdf, hold))
        await_return(loan);
    if (cancelled || g_cancellable_is_cancelled(cancellable))
        return std::nullopt;
    return report;
}

// ---- words ------------------------------------------------------------------------------
namespace {

HostText reason_text(SignatureReason reason) {
    switch (reason) {
    case SignatureReason::digest_mismatch:
        return HostText::seal_reason_digest_mismatch;
    case SignatureReason::appended_after_signing:
        return HostText::seal_reason_appended;
    case SignatureReason::range_incomplete:
        return HostText::seal_reason_range_incomplete;
    case SignatureReason::range_unreadable:
        return HostText::seal_reason_range_unreadable;
    case SignatureReason::signature_invalid:
        return HostText::seal_reason_signature_invalid;
    case SignatureReason::decoding_error:
        return HostText::seal_reason_decoding_error;
    case SignatureReason::verification_failed:
        return HostText::seal_reason_verification_failed;
    case SignatureReason::not_found:
        return HostText::seal_reason_not_found;
    case SignatureReason::unsupported_format:
        return HostText::seal_reason_unsupported_format;
    case SignatureReason::unknown_issuer:
        return HostText::seal_reason_unknown_issuer;
    case SignatureReason::outside_validity:
        return HostText::seal_reason_outside_validity;
    case SignatureReason::not_for_signing:
        return HostText::seal_reason_not_for_signing;
    case SignatureReason::certificate_error:
        return HostText::seal_reason_certificate_error;
    case SignatureReason::none:
    case SignatureReason::not_verified:
        break;
    }
    return HostText::seal_reason_not_verified;
}

std::string formatted(std::int64_t unix_time, const char* pattern, bool utc) {
    GDateTime* time =
        utc ? g_date_time_new_from_unix_utc(unix_time) : g_date_time_new_from_unix_local(unix_time);
    if (!time)
        return {};
    std::string out = take_string(g_date_time_format(time, pattern));
    g_date_time_unref(time);
    return out;
}

std::string issuer_words(const SignatureEntry& entry, int language) {
    return entry.issuer.empty() ? host_text(HostText::seal_unknown_issuer, language) : entry.issuer;
}

} // namespace

std::string signature_text(const SignatureEntry& entry, int language) {
    const std::string signer =
        entry.signer.empty() ? host_text(HostText::seal_unknown_signer, language) : entry.signer;
    std::string time;
    if (entry.signing_time)
        time = formatted(*entry.signing_time,
                         host_text(HostText::seal_time_format, language).c_str(), false);
    if (time.empty())
        time = host_text(HostText::seal_unknown_time, language);
    std::string state;
    switch (entry.state) {
    case SignatureState::valid:
        state = host_text(HostText::seal_state_valid, language);
        break;
    case SignatureState::changed:
    case SignatureState::unverifiable: {
        const std::string why =
            host_text(reason_text(entry.reason), language, {issuer_words(entry, language)});
        state =
            host_text(entry.state == SignatureState::changed ? HostText::seal_state_changed
                                                             : HostText::seal_state_unverifiable,
                      language, {why});
        break;
    }
    }
    return host_text(HostText::seal_line, language, {signer, time, state});
}

std::string certificate_text(const SignatureEntry& entry, int language) {
    const std::string subject =
        entry.signer.empty() ? host_text(HostText::seal_unknown_signer, language) : entry.signer;
    return host_text(HostText::seal_certificate, language,
                     {subject, issuer_words(entry, language)});
}

const char* state_name(SignatureState state) {
    switch (state) {
    case SignatureState::valid:
        return "valid";
    case SignatureState::changed:
        return "changed";
    case SignatureState::unverifiable:
        break;
    }
    return "unverifiable";
}

const char* reason_name(SignatureReason reason) {
    switch (reason) {
    case SignatureReason::none:
        return "none";
    case SignatureReason::digest_mismatch:
        return "digest_mismatch";
    case SignatureReason::appended_after_signing:
        return "appended_after_signing";
    case SignatureReason::range_incomplete:
        return "range_incomplete";
    case SignatureReason::range_unreadable:
        return "range_unreadable";
    case SignatureReason::signature_invalid:
        return "signature_invalid";
    case SignatureReason::decoding_error:
        return "decoding_error";
    case SignatureReason::verification_failed:
        return "verification_failed";
    case SignatureReason::not_found:
        return "not_found";
    case SignatureReason::not_verified:
        return "not_verified";
    case SignatureReason::unsupported_format:
        return "unsupported_format";
    case SignatureReason::unknown_issuer:
        return "unknown_issuer";
    case SignatureReason::outside_validity:
        return "outside_validity";
    case SignatureReason::not_for_signing:
        return "not_for_signing";
    case SignatureReason::certificate_error:
        break;
    }
    return "certificate_error";
}

const char* trust_name(CertificateTrust trust) {
    switch (trust) {
    case CertificateTrust::trusted:
        return "trusted";
    case CertificateTrust::unknown_issuer:
        return "unknown_issuer";
    case CertificateTrust::outside_validity:
        return "outside_validity";
    case CertificateTrust::not_for_signing:
        return "not_for_signing";
    case CertificateTrust::error:
        return "error";
    case CertificateTrust::not_checked:
        break;
    }
    return "not_checked";
}

nlohmann::json signatures_json(const SignatureReport& report, int language) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : report.entries) {
        list.push_back({{"field", e.field},
                        {"signer", e.signer},
                        {"time", e.signing_time ? nlohmann::json(formatted(
                                                      *e.signing_time, "%Y-%m-%dT%H:%M:%SZ", true))
                                                : nlohmann::json(nullptr)},
                        {"state", state_name(e.state)},
                        {"reason", reason_name(e.reason)},
                        {"text", signature_text(e, language)},
                        {"certificate",
                         {{"trust", trust_name(e.trust)},
                          {"issuer", e.issuer},
                          {"text", certificate_text(e, language)}}}});
    }
    return list;
}

} // namespace qvhost
