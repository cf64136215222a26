#include "rtl/last_resort.h"

#include "rtl/src/last_resort_platform.h"
#include "rtl/sysutils.h"

#include <cxxabi.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

std::atomic<LastResortPresenter> presenter{nullptr};

std::string Demangled(const char* name) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

struct ErrorFacts {
    std::string className;
    std::string message;
    const void* raisedAt = nullptr;
};

ErrorFacts FactsOf(const std::exception_ptr& error) {
    if (!error)
        return {"of unknown class", {}, nullptr};
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return {Demangled(typeid(e).name()), e.Message(), e.RaisedAt()};
    } catch (const std::exception& e) {
        return {Demangled(typeid(e).name()), e.what(), nullptr};
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return {type ? Demangled(type->name()) : "of unknown class", {}, nullptr};
    }
}

} // namespace

std::string LastResortText(const std::exception_ptr& error, const void* caughtAt) {
    const ErrorFacts facts = FactsOf(error);
    const CodeLocation where = LocateCode(facts.raisedAt ? facts.raisedAt : caughtAt);
    char offset[2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(offset, sizeof offset, "%08" PRIXPTR, where.offset);
    std::string text =
        "Exception " + facts.className + " in module " + where.module + " at " + offset + ".";
    if (!facts.message.empty())
        text += "\n\n" + WithFullStop(facts.message);
    return text;
}

void SetLastResortPresenter(LastResortPresenter show) {
    presenter.store(show);
}

// Never inlined: its return address is the place in the program body that gave up.
[[gnu::noinline]] void ShowLastResortError(const std::exception_ptr& error) {
    const std::string text = LastResortText(error, __builtin_return_address(0));
    // Also where no box can be shown yet (no display), and for whoever started the program from
    // a terminal or a script.
    std::fprintf(stderr, "%s: %s\n", LastResortCaption, text.c_str());
    std::fflush(stderr);
    if (const LastResortPresenter show = presenter.load())
        show(LastResortCaption, text);
    else
        rtl_detail::ShowSystemErrorBox(LastResortCaption, text);
}
