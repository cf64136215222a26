// The last-resort text: the error's class, the module and place that raised it, its message.

#include "rtl/last_resort.h"
#include "rtl/sysutils.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <stdexcept>
#include <string>

// Declared outside the unnamed namespace so that its printed name is plain EDiskGone, without a
// namespace qualifier.
class EDiskGone : public Exception {
  public:
    using Exception::Exception;
};

namespace {

// Throws a copy whose type is the template argument and returns it as a pointer, so anything
// copyable will do, even an int.
template <class Error> std::exception_ptr Raised(const Error& error) {
    try {
        throw error;
    } catch (...) {
        return std::current_exception();
    }
}

// Must stay a function of its own: the place test compares the raise address with this function's
// start, which means little once it is inlined into a caller.
[[gnu::noinline]] std::exception_ptr RaiseBase() {
    try {
        throw Exception("No room left");
    } catch (...) {
        return std::current_exception();
    }
}

const void* CodeOf(std::exception_ptr (*function)()) {
    return reinterpret_cast<const void*>(function);
}

// Two digits per byte and the terminator fit any offset. Short values are padded to eight digits,
// so 0x1A2B becomes 00001A2B, while longer ones keep all their digits.
std::string Hex(std::uintptr_t offset) {
    char text[2 * sizeof offset + 1];
    std::snprintf(text, sizeof text, "%08" PRIXPTR, offset);
    return text;
}

} // namespace

// The expected texts are built from LocateCode's own answer, as offsets change with each build.
// "disk full" gains a full stop, "Stopped." keeps its own, and an empty message drops the blank
// line too.
TEST(LastResortTest, NamesClassPlaceAndMessage) {
    const void* caughtAt = CodeOf(&RaiseBase);
    const CodeLocation here = LocateCode(caughtAt);
    const std::string at = " in module " + here.module + " at " + Hex(here.offset) + ".";
    struct Case {
        const char* what;
        std::exception_ptr error;
        std::string expected;
    };
    const Case cases[] = {
        {"a standard error, placed where it was caught", Raised(std::runtime_error("disk full")),
         "Exception std::runtime_error" + at + "\n\ndisk full."},
        {"a message that ends a sentence already", Raised(std::logic_error("Stopped.")),
         "Exception std::logic_error" + at + "\n\nStopped."},
        {"no message", Raised(std::logic_error("")), "Exception std::logic_error" + at},
        {"not an exception class", Raised(42), "Exception int" + at},
        {"no error at all", std::exception_ptr(), "Exception of unknown class" + at},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LastResortText(c.error, caughtAt), c.expected) << c.what;
    EXPECT_EQ(here.module.rfind("rtl_tests", 0), 0U) << here.module;
}

// An Exception carries its own place, so passing null or a code address must give the same text.
// The offset is whatever stands between the known prefix and suffix.
TEST(LastResortTest, PlacesTheSystemsOwnErrorsWhereTheyWereRaised) {
    const std::exception_ptr error = RaiseBase();
    // Wherever the program body gives up, the place named is the raise.
    const std::string text = LastResortText(error, nullptr);
    EXPECT_EQ(LastResortText(error, CodeOf(&RaiseBase)), text);
    const std::string prefix =
        "Exception Exception in module " + LocateCode(CodeOf(&RaiseBase)).module + " at ";
    EXPECT_EQ(text.rfind(prefix, 0), 0U) << text;
    const std::string suffix = ".\n\nNo room left.";
    // Without this guard, a text that is too short would make the unsigned subtractions below wrap
    // around.
    ASSERT_GT(text.size(), prefix.size() + suffix.size()) << text;
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
    // Eight hex digits at least, like any other place, and inside the raising function: past
    // its start, and short of the code that follows it.
    const std::string offset =
        text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    EXPECT_GE(offset.size(), 8U) << text;
    ASSERT_EQ(offset.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
    const std::uintptr_t start = LocateCode(CodeOf(&RaiseBase)).offset;
    const std::uintptr_t raisedAt = std::stoull(offset, nullptr, 16);
    EXPECT_GT(raisedAt, start) << text;
    // 1024 bytes is a generous bound for such a small function; a place in distant code would
    // exceed it.
    EXPECT_LT(raisedAt, start + 1024) << text;

    EXPECT_EQ(LastResortText(Raised(EDiskGone("The disk is gone")), nullptr)
                  .rfind("Exception EDiskGone in module ", 0),
              0U);
}

TEST(LastResortTest, AnAddressInNoModuleHasNoName) {
    EXPECT_EQ(LocateCode(nullptr).module, "");
}
