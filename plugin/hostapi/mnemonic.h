// Mnemonics in captions: the host interface's texts mark them as Windows does
// ("&Open": Alt+O; "&&" a literal "&"), GTK marks them with "_" ("_Open"; "__" a
// literal "_"). Both sides of the interface draw the same caption the same way.
//
// Header-only on purpose: the host application and every floor of the plug-in
// include it without linking anything.
#pragma once

#include <string>
#include <string_view>

namespace hostapi {

/// The caption as a GTK label with use_underline draws it: "&x" becomes "_x",
/// "&&" a literal "&", a "_" of the text "__"; a lone "&" at the end is dropped.
/// UTF-8 in and out.
inline std::string gtk_mnemonic_label(std::string_view caption) {
    std::string out;
    out.reserve(caption.size() + 2);
    for (std::size_t i = 0; i < caption.size(); ++i) {
        const char c = caption[i];
        if (c == '_') {
            out += "__";
        } else if (c != '&') {
            out += c;
        } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (i + 1 < caption.size()) {
            out += '_';
        }
    }
    return out;
}

/// The caption as it reads on screen, without its marks: "DocuSi&gn" reads
/// "DocuSign", "Save && Close" reads "Save & Close".
inline std::string without_mnemonic(std::string_view caption) {
    std::string out;
    out.reserve(caption.size());
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] != '&') {
            out += caption[i];
        } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
            out += '&';
            ++i;
        }
    }
    return out;
}

} // namespace hostapi
