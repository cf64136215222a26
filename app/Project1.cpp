// The window program. Everything it does is in RunProgram, which the tests call as well.

#include "app/run_program.h"

int main() {
    return RunProgram();
}
