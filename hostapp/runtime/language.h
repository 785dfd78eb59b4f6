// The language resource loader of one module (category 21): the module's string
// texts and dialog texts per language, read from `lang/<code>.json` in the
// module's resource folder.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

struct QvLoader;

namespace qvhost {

/// "en" for 1033, "de" for 1031; English for anything else.
std::string language_code(int language);
/// 1033, 1031, or 0 for an unknown code ("en", "de", "english", "deutsch", digits).
int language_from_text(const std::string& text);

/// The resource folder beside a module file: `<dir>/<file stem without a
/// leading "lib">.res`.
std::filesystem::path resource_dir_for_module(const std::filesystem::path& module);

} // namespace qvhost

/// Thread-safe: workers load strings too.
struct QvLoader {
    explicit QvLoader(std::filesystem::path resource_dir);

    void set_language(int language);
    int language() const;

    /// The text of a string id in the current language (English as fallback), or nullopt.
    std::optional<std::u16string> string_text(int id) const;
    /// The dialog's caption and control texts ({"caption":..,"controls":{id:text}}),
    /// or null JSON when the dialog has none.
    nlohmann::json dialog_texts(int dialog_id) const;

    const std::filesystem::path& resource_dir() const { return m_dir; }

  private:
    const nlohmann::json& table(int language) const;

    std::filesystem::path m_dir;
    mutable std::mutex m_mutex;
    int m_language = 1033;
    mutable std::map<std::string, nlohmann::json> m_tables;
};
