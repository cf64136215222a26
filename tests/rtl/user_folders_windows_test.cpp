// The user's folders from the Windows environment, and the calendar in both time scales.

#include "rtl/user_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

/// Sets or clears an environment variable for one test and gives the old value back.
class Variable {
  public:
    Variable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~Variable() { Set(old_ ? old_->c_str() : nullptr); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

  private:
    void Set(const char* value) {
        // An empty value removes the variable.
        _putenv_s(name_.c_str(), value ? value : "");
    }
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(UserFolders, TakeTheProfileAndLocalDataFoldersWhenAbsolute) {
    Variable profile("USERPROFILE", "C:\\Users\\someone");
    {
        Variable local("LOCALAPPDATA", "D:\\Data\\Local");
        EXPECT_EQ(HomeFolder(), "C:\\Users\\someone");
        EXPECT_EQ(UserDataHome(), "D:\\Data\\Local");
    }
    for (const char* unusable : {static_cast<const char*>(nullptr), "relative\\path"}) {
        Variable local("LOCALAPPDATA", unusable);
        EXPECT_EQ(UserDataHome(), "C:\\Users\\someone\\AppData\\Local");
    }
    Variable share("LOCALAPPDATA", "\\\\server\\share\\local");
    EXPECT_EQ(UserDataHome(), "\\\\server\\share\\local");
}

TEST(UserFolders, WithoutTheVariableTheHomeIsTheAccountsProfile) {
    Variable profile("USERPROFILE", nullptr);
    const std::string home = HomeFolder();
    ASSERT_GE(home.size(), 3u);
    EXPECT_EQ(home[1], ':') << home;
}

TEST(UtcTime, CountsFromTheEpoch) {
    const std::tm utc = UtcTime(86400 + 3600 + 61);
    EXPECT_EQ(utc.tm_year, 70);
    EXPECT_EQ(utc.tm_mday, 2);
    EXPECT_EQ(utc.tm_hour, 1);
    EXPECT_EQ(utc.tm_min, 1);
    EXPECT_EQ(utc.tm_sec, 1);
}
