#include "tests/support/thread_rights.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {

bool DropCapabilitiesOfThisThread(std::initializer_list<int> capabilities) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int capability : capabilities)
        data[capability / 32].effective &= ~(1u << (capability % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

bool RestoreCapabilitiesOfThisThread() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (__user_cap_data_struct& half : data)
        half.effective = half.permitted;
    return ::syscall(SYS_capset, &header, data) == 0;
}

bool HonourPermissionsOnThisThread() {
    return ::geteuid() != 0 ||
           DropCapabilitiesOfThisThread({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH});
}

} // namespace testing_support
