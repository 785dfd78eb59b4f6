/*
 * Checks the service settings and, when they cannot be used, turns the fault into one localised
 * message. settings_usable_or_say_so catches the SettingsError, logs its technical text and shows
 * the user the text that settings_problem_text builds from the error's problem. That text is put
 * together in two layers: a sentence for the kind of fault, then a frame that adds the place.
 */
#include "resources/settings_text.h"

#include "platform/log.h"
#include "platform/utf8.h"
#include "resources/strings.h"

namespace resources {

std::u16string settings_problem_text(const service::SettingsProblem& problem) {
    using Kind = service::SettingsProblem::Kind;
    const std::u16string key = platform::to_utf16(problem.key);
    const std::u16string detail = platform::to_utf16(problem.detail);
    std::u16string fault;
    // Each value list must match the number and order of the "%s" marks in its string. There is no
    // default branch, so a new Kind without a case would leave the fault empty in the final
    // message.
    switch (problem.kind) {
    case Kind::not_json:
        fault = load_text(str_settings_not_json);
        break;
    case Kind::not_an_object:
        fault = load_text(str_settings_not_object);
        break;
    case Kind::unknown_key:
        fault = filled_text(str_settings_unknown_key, {key});
        break;
    case Kind::needs_text:
        fault = filled_text(str_settings_needs_text, {key});
        break;
    case Kind::needs_integer:
        fault = filled_text(str_settings_needs_number, {key});
        break;
    case Kind::out_of_range:
        fault = filled_text(str_settings_out_of_range, {key});
        break;
    case Kind::wrong_form:
        fault = filled_text(str_settings_wrong_form, {key, detail});
        break;
    case Kind::file_unreadable:
        fault = filled_text(str_settings_unreadable, {detail});
        break;
    case Kind::file_missing:
        fault = load_text(str_settings_missing);
        break;
    case Kind::not_a_file:
        fault = load_text(str_settings_not_a_file);
        break;
    case Kind::ca_file_unusable:
        fault = filled_text(str_settings_ca_file, {detail});
        break;
    }
    const std::u16string file = platform::to_utf16(problem.file);
    // Lines count from 1 here: a line of 0 or less means the position is unknown, and the file
    // name stands alone.
    const std::u16string place =
        problem.line > 0 ? filled_text(str_settings_place,
                                       {file, platform::to_utf16(std::to_string(problem.line)),
                                        platform::to_utf16(std::to_string(problem.column))})
                         : file;
    return filled_text(str_settings_unusable, {fault, place});
}

bool settings_usable_or_say_so(std::uint64_t owner) {
    try {
        // Called only for its exception; the returned settings are not used.
        service::ServiceSettings::current();
        return true;
    } catch (const service::SettingsError& e) {
        platform::log_line(std::string("settings: ") + e.what());
        show_message(settings_problem_text(e.problem()), mb_error, owner);
        return false;
    }
}

} // namespace resources
