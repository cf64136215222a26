#include "bench/header_bytes.h"

#include <fcntl.h>
#include <unistd.h>

namespace bench {

bool StartsWithExecutableHeader(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    unsigned char header[3] = {0, 0, 0};
    const ssize_t length = pread(fd, header, sizeof header, 0);
    close(fd);
    return length == 3 && header[0] == 'M' && header[1] == 'Z' &&
           (header[2] == 0x90 || header[2] == 'P');
}

} // namespace bench
