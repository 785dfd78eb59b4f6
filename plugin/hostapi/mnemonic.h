// Mnemonics in captions: the host interface's texts mark them as Windows does
// ("&Open": Alt+O; "&&" a literal "&"), GTK marks them with "_" ("_Open"; "__" a
// literal "_"). Both sides of the interface draw the same caption the same way.
//
// Header-only on purpose: the host application and every floor of the plug-in
// include it without linking anything.
#pragma once

#include "hostapi/utf16.h"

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

/// The character the caption's mark names ("DocuSi&gn": 'g'), 0 for none.
inline char32_t mnemonic_character(std::string_view caption) {
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        const auto lead = static_cast<unsigned char>(caption[i + 1]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const std::u16string wide = utf8_to_utf16(caption.substr(i + 1, length));
        if (wide.size() == 2)
            return 0x10000 + ((char32_t(wide[0]) - 0xD800) << 10) + (char32_t(wide[1]) - 0xDC00);
        return wide.empty() ? 0 : wide[0];
    }
    return 0;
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
