#include "rtl/last_resort.h"
#include "rtl/src/last_resort_platform.h"

#include <windows.h>

CodeLocation LocateCode(const void* address) {
    HMODULE module = nullptr;
    if (!address || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                            GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                        static_cast<LPCSTR>(address), &module))
        return {};
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    std::string name(path, length < sizeof path ? length : 0);
    name.erase(0, name.find_last_of("\\/") + 1);
    return {name,
            reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module)};
}

namespace rtl_detail {

void ShowSystemErrorBox(const std::string& caption, const std::string& text) {
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

} // namespace rtl_detail
