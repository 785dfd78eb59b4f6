/*
 * Keeps two replaceable text sources, one for the application title and one for the
 * unsupported-characters message. Setters and readers share one mutex-guarded store, and a reader
 * falls back to a built-in English text while no provider is set.
 */
#include "service/failures.h"

#include <mutex>

namespace service {
namespace {

struct Providers {
    std::mutex mutex;
    std::function<std::string()> app_title;
    std::function<std::string()> unsupported_characters;
};

Providers& providers() {
    static Providers* p = new Providers; // lives as long as the process
    return *p;
}

// Copies the chosen provider under the lock and calls the copy, so a setter running meanwhile
// cannot destroy the function in use; that call may still return the former provider's text.
std::string ask(std::function<std::string()> Providers::*which, const char* fallback) {
    std::function<std::string()> provider;
    {
        std::lock_guard lock(providers().mutex);
        provider = providers().*which;
    }
    // Called without the lock held, so a provider may itself use the service client.
    if (provider)
        return provider();
    return fallback;
}

} // namespace

void set_app_title_provider(std::function<std::string()> provider) {
    std::lock_guard lock(providers().mutex);
    providers().app_title = std::move(provider);
}

std::string app_title() {
    return ask(&Providers::app_title, "Quarvel Reader");
}

void set_unsupported_characters_text_provider(std::function<std::string()> provider) {
    std::lock_guard lock(providers().mutex);
    providers().unsupported_characters = std::move(provider);
}

std::string unsupported_characters_text() {
    return ask(&Providers::unsupported_characters,
               "There may be some characters cannot be supported. Please check.");
}

} // namespace service
