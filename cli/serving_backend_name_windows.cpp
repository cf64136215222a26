#include "cli/serving_backend_name.h"

// The system's own change notifications serve every folder: nothing to tell apart.
std::string ServingBackendName(const std::string&) {
    return {};
}
