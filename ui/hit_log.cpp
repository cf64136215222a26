#include "hit_log.h"

#include "action_formats.h"
#include "sysutils.h"
#include "unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

using nolvar::posix::UniqueFd;

namespace {

std::string SystemReason(int error) {
    return std::strerror(error);
}

/// Writes all of data; false with errno set when the system refuses part of it.
bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string EscapeForLog(const std::string& text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            escaped += "\\\\";
        } else if (byte < 0x20 || byte == 0x7f) {
            escaped += "\\x";
            escaped += hex[byte >> 4];
            escaped += hex[byte & 0xf];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string FormatLogLine(std::time_t when, int action, const std::string& subject) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);

    const bool hasFormat = action >= 1 && action <= static_cast<int>(ActionFormats.size());
    std::string line = ActionFormats[hasFormat ? action - 1 : ActionFormats.size() - 1];
    line.replace(line.find("%s"), 2, EscapeForLog(subject));
    return std::string(stamp) + ' ' + line;
}

void AppendToLog(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';

    UniqueFd fd(::open(path.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!fd)
        throw Exception("Cannot open the log \"" + path + "\": " + SystemReason(errno));
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0)
        throw Exception("Cannot open the log \"" + path + "\": " + SystemReason(errno));
    if (!S_ISREG(before.st_mode))
        throw Exception("Cannot write the log \"" + path + "\": it is not a regular file");
    if (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
        const int error = errno;
        // A half-written line would corrupt the log; give the file back its old end.
        (void)::ftruncate(fd.get(), before.st_size);
        throw Exception("Cannot write the log \"" + path + "\": " + SystemReason(error));
    }
    if (fd.close() != 0)
        throw Exception("Cannot write the log \"" + path + "\": " + SystemReason(errno));
}

namespace {

/// The log opened for reading with its size; an empty descriptor when there is no log yet.
UniqueFd OpenLogForReading(const std::string& path, std::uint64_t& size) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT)
            return fd;
        throw Exception("Cannot read the log \"" + path + "\": " + SystemReason(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throw Exception("Cannot read the log \"" + path + "\": " + SystemReason(errno));
    if (!S_ISREG(info.st_mode))
        throw Exception("Cannot read the log \"" + path + "\": it is not a regular file");
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

} // namespace

std::optional<LogPart> ReadLogPart(const std::string& path, std::uint64_t end,
                                   std::size_t maxBytes) {
    std::uint64_t size = 0;
    const UniqueFd fd = OpenLogForReading(path, size);
    if (!fd)
        return std::nullopt;
    LogPart part;
    part.end = std::min(end, size);
    part.begin = part.end > maxBytes ? part.end - maxBytes : 0;
    part.text.resize(static_cast<std::size_t>(part.end - part.begin));
    std::size_t done = 0;
    while (done < part.text.size()) {
        const ssize_t n = ::pread(fd.get(), part.text.data() + done, part.text.size() - done,
                                  static_cast<off_t>(part.begin + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Exception("Cannot read the log \"" + path + "\": " + SystemReason(errno));
        if (n == 0)
            break; // cut short meanwhile
        done += static_cast<std::size_t>(n);
    }
    part.text.resize(done);
    part.end = part.begin + done;
    // Start on a whole line; a single line longer than the part is shown as far as it goes.
    if (part.begin > 0) {
        const std::size_t newline = part.text.find('\n');
        if (newline != std::string::npos && newline + 1 < part.text.size()) {
            part.text.erase(0, newline + 1);
            part.begin += newline + 1;
        }
    }
    return part;
}

std::optional<std::string> ReadLog(const std::string& path) {
    std::uint64_t size = 0;
    const UniqueFd fd = OpenLogForReading(path, size);
    if (!fd)
        return std::nullopt;

    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Exception("Cannot read the log \"" + path + "\": " + SystemReason(errno));
        if (n == 0)
            return text;
        text.append(chunk, static_cast<std::size_t>(n));
    }
}
