#include "app/scripted_watch.h"

#include "ui/Unit1.h"

#include <cstdlib>
#include <string>

namespace {

constexpr int logPollMilliseconds = 200;

void WriteHitsAndPollAgain() {
    if (!Form1)
        return;
    Form1->WriteNewHitsToLog();
    Form1->RunLater(&WriteHitsAndPollAgain, logPollMilliseconds);
}

} // namespace

void StartScriptedWatch() {
    const char* folder = std::getenv(ScriptedWatchVariable);
    if (!folder || !*folder || !Form1)
        return;
    Form1->RunLater([text = std::string(folder)] {
        Form1->Edit1.SetText(text);
        Form1->Button1.Click();
        WriteHitsAndPollAgain();
    });
}
