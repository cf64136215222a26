#include "app/run_program.h"

#include "app/scripted_watch.h"
#include "ui/Unit1.h"
#include "generated/nolvar_version.h"

#include <cstdio>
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nolvar: %s\n", e.what());
        Application.Shutdown();
        return 1;
    } catch (...) {
        std::fprintf(stderr, "nolvar: the program could not start\n");
        Application.Shutdown();
        return 1;
    }
    return 0;
}
