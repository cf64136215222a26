#include "rtl/last_resort.h"
#include "rtl/src/last_resort_platform.h"

#include <dlfcn.h>

CodeLocation LocateCode(const void* address) {
    Dl_info info{};
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    // The main program is named as it was started; its file name is what is shown.
    std::string module = info.dli_fname;
    module.erase(0, module.find_last_of('/') + 1);
    return {module, reinterpret_cast<std::uintptr_t>(address) -
                        reinterpret_cast<std::uintptr_t>(info.dli_fbase)};
}

namespace rtl_detail {

// A box needs a display, which only the toolkit opens.
void ShowSystemErrorBox(const std::string&, const std::string&) {}

} // namespace rtl_detail
