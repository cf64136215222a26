#include "app/run_program.h"

#include "app/scripted_watch.h"
#include "ui/Unit1.h"
#include "generated/nolvar_version.h"
#include "rtl/last_resort.h"

#include <exception>

int RunProgram(const std::function<void()>& beforeLoop) {
    try {
        Application.Initialize();
        Application.SetTitle("Nolvar " NOLVAR_VERSION);
        Application.CreateForm(Form1);
        StartScriptedWatch();
        if (beforeLoop)
            beforeLoop();
        Application.Run();
    } catch (...) {
        // Shown while the toolkit can still show a box; everything is taken down after it.
        ShowLastResortError(std::current_exception());
        Application.Shutdown();
        return 1;
    }
    return 0;
}
