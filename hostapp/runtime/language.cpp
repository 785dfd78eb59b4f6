/*
 * Maps language numbers to codes and serves a module's string and dialog texts from JSON files,
 * one per language. A lookup takes the mutex, asks table() for the current language and then for
 * English, and returns the first entry of the right type. table() reads a file on first use and
 * keeps the result, so changing the language only changes which table is asked first.
 */
#include "runtime/language.h"

#include "runtime/host_log.h"
#include "runtime/text.h"

#include <cctype>
#include <cstdio>
#include <fstream>

namespace qvhost {

std::string language_code(int language) {
    return language == 1031 ? "de" : "en";
}

// Only whole words match, in any case: "DE" gives 1031, but "de-DE" gives 0.
int language_from_text(const std::string& text) {
    std::string t;
    for (char c : text)
        t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (t == "en" || t == "english" || t == "1033")
        return 1033;
    if (t == "de" || t == "deutsch" || t == "german" || t == "1031")
        return 1031;
    return 0;
}

// For example, dir/libdemo.so gives dir/demo.res.
std::filesystem::path resource_dir_for_module(const std::filesystem::path& module) {
    std::string stem = module.stem().string();
    if (stem.rfind("lib", 0) == 0)
        stem = stem.substr(3);
    return module.parent_path() / (stem + ".res");
}

} // namespace qvhost

QvLoader::QvLoader(std::filesystem::path resource_dir) : m_dir(std::move(resource_dir)) {}

void QvLoader::set_language(int language) {
    std::lock_guard lock(m_mutex);
    m_language = language;
}

int QvLoader::language() const {
    std::lock_guard lock(m_mutex);
    return m_language;
}

// The caller must hold m_mutex, as this fills m_tables. The returned reference stays valid when
// other languages are added, because std::map does not move its elements.
const nlohmann::json& QvLoader::table(int language) const {
    const std::string code = qvhost::language_code(language);
    auto it = m_tables.find(code);
    if (it != m_tables.end())
        return it->second;
    nlohmann::json parsed = nlohmann::json::object();
    const auto file = m_dir / "lang" / (code + ".json");
    std::ifstream in(file);
    if (in) {
        parsed = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
        if (!parsed.is_object()) {
            qvhost::host_log("language file %s is not valid JSON", file.c_str());
            parsed = nlohmann::json::object();
        }
    } else {
        qvhost::host_log("no language file %s", file.c_str());
    }
    // An empty table is kept for a missing or broken file too, so it is logged once and not read
    // again.
    return m_tables.emplace(code, std::move(parsed)).first->second;
}

std::optional<std::u16string> QvLoader::string_text(int id) const {
    std::lock_guard lock(m_mutex);
    const std::string key = std::to_string(id);
    // m_language is read directly because language() would lock the non-recursive mutex a second
    // time.
    for (int lang : {m_language, 1033}) {
        const auto& t = table(lang);
        auto strings = t.find("strings");
        if (strings != t.end() && strings->is_object()) {
            auto s = strings->find(key);
            if (s != strings->end() && s->is_string())
                return qvhost::to_utf16(s->get<std::string>());
        }
    }
    return std::nullopt;
}

nlohmann::json QvLoader::dialog_texts(int dialog_id) const {
    std::lock_guard lock(m_mutex);
    const std::string key = std::to_string(dialog_id);
    for (int lang : {m_language, 1033}) {
        const auto& t = table(lang);
        auto dialogs = t.find("dialogs");
        if (dialogs != t.end() && dialogs->is_object()) {
            auto d = dialogs->find(key);
            // The fallback works on whole dialogs: a control missing from a translated dialog is
            // not filled in from English. The result is a copy, usable after the lock is released.
            if (d != dialogs->end() && d->is_object())
                return *d;
        }
    }
    return nullptr;
}
