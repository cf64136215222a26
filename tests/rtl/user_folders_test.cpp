// The user's home folder: the environment first, the account database after it.

#include "rtl/user_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace {

/// Sets or clears HOME for one test and gives the old value back afterwards.
class HomeVariable {
  public:
    explicit HomeVariable(const char* value) {
        if (const char* old = std::getenv("HOME"))
            old_ = old;
        if (value)
            ::setenv("HOME", value, 1);
        else
            ::unsetenv("HOME");
    }
    ~HomeVariable() {
        if (old_)
            ::setenv("HOME", old_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    HomeVariable(const HomeVariable&) = delete;
    HomeVariable& operator=(const HomeVariable&) = delete;

  private:
    std::optional<std::string> old_;
};

std::string AccountHome() {
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "/";
}

} // namespace

TEST(HomeFolder, TakesHomeWhenSetElseTheAccountsFolder) {
    {
        HomeVariable home("/some/where");
        EXPECT_EQ(HomeFolder(), "/some/where");
    }
    for (const char* unusable : {static_cast<const char*>(nullptr), ""}) {
        HomeVariable home(unusable);
        EXPECT_EQ(HomeFolder(), AccountHome());
    }
}

TEST(LocalTime, FollowsTheTimeZone) {
    const char* old = std::getenv("TZ");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TZ", "UTC+3", 1);
    ::tzset();
    // 1970-01-01T00:00:00Z is 21:00 of the day before three hours west of Greenwich.
    const std::tm local = LocalTime(0);
    EXPECT_EQ(local.tm_hour, 21);
    EXPECT_EQ(local.tm_mday, 31);
    EXPECT_EQ(local.tm_year, 69);
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
