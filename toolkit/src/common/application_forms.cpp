/*
 * Owns the forms in creation order, the front one being the main form, and turns escaped
 * exceptions into error boxes. AdoptForm stores a form before CreateLayout runs, so layout code
 * already finds it. DestroyForms works from the back, so the main form goes last.
 */
#include "toolkit/forms.h"

#include "toolkit/dialogs.h"
#include "rtl/sysutils.h"

#include <exception>

TApplication Application;

void TApplication::SetTitle(const std::string& title) {
    title_ = title;
    TitleChanged();
}

TForm* TApplication::MainForm() const {
    return forms_.empty() ? nullptr : forms_.front().form.get();
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form, std::function<void()> clearReference) {
    TForm* raw = form.get();
    forms_.push_back({std::move(form), std::move(clearReference)});
    try {
        raw->CreateLayout();
    } catch (...) {
        forms_.back().clearReference();
        forms_.pop_back();
        throw;
    }
    if (raw == MainForm())
        TitleChanged();
}

void TApplication::DestroyForms() {
    while (!forms_.empty()) {
        // Cleared first, so the reference never points to a destroyed form.
        forms_.back().clearReference();
        forms_.pop_back();
    }
}

void TApplication::HandleException() {
    try {
        // Rethrown to sort it by type; with none being handled, the program terminates.
        throw;
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("An unexpected error occurred");
    }
}

void CallHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        // The message loop must never see an exception; the user does instead.
        Application.HandleException();
    }
}

std::string ErrorBoxText(const std::string& message) {
    return WithFullStop(message);
}
