#include "ui/hit_log.h"

#include "base/name_escape.h"
#include "check/action_formats.h"
#include "rtl/file_routines.h"
#include "rtl/sysutils.h"
#include "rtl/user_folders.h"

#include <algorithm>

std::string EscapeForLog(const std::string& text) {
    return nolvar::EscapeName(text);
}

std::string FormatLogLine(std::time_t when, int action, const std::string& subject) {
    const std::tm local = LocalTime(when);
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

    std::error_code error;
    TFileHandle file = FileOpen(path, TFileOpen::AppendPrivate, error);
    if (!file)
        throw Exception("Cannot open the log \"" + path + "\": " + error.message());
    TFileStatus before;
    if ((error = FileStatusOf(file, before)))
        throw Exception("Cannot open the log \"" + path + "\": " + error.message());
    // Checked on the file opened: a log another user put in place meanwhile is not written.
    if (const std::string wrong = WhyNotOurs(before, false); !wrong.empty())
        throw Exception("Cannot write the log \"" + path + "\": it " + wrong);
    if ((error = FileWriteAll(file, text)) || (error = FileFlush(file))) {
        // A half-written line would corrupt the log; give the file back its old end.
        (void)FileTruncate(file, before.Size);
        throw Exception("Cannot write the log \"" + path + "\": " + error.message());
    }
    if ((error = file.Close()))
        throw Exception("Cannot write the log \"" + path + "\": " + error.message());
}

namespace {

/// The log opened for reading with its size; an empty handle when there is no log yet.
TFileHandle OpenLogForReading(const std::string& path, std::uint64_t& size) {
    std::error_code error;
    // Never through a link, as the log is written: a linked log would show another file.
    TFileHandle file = FileOpen(path, TFileOpen::ReadNoLink, error);
    if (!file) {
        if (error == std::errc::no_such_file_or_directory)
            return file;
        throw Exception("Cannot read the log \"" + path + "\": " + error.message());
    }
    TFileStatus info;
    if ((error = FileStatusOf(file, info)))
        throw Exception("Cannot read the log \"" + path + "\": " + error.message());
    if (!info.Regular)
        throw Exception("Cannot read the log \"" + path + "\": it is not a regular file");
    size = info.Size;
    return file;
}

} // namespace

std::optional<LogPart> ReadLogPart(const std::string& path, std::uint64_t end,
                                   std::size_t maxBytes) {
    std::uint64_t size = 0;
    const TFileHandle file = OpenLogForReading(path, size);
    if (!file)
        return std::nullopt;
    LogPart part;
    part.end = std::min(end, size);
    part.begin = part.end > maxBytes ? part.end - maxBytes : 0;
    part.text.resize(static_cast<std::size_t>(part.end - part.begin));
    std::size_t done = 0;
    while (done < part.text.size()) {
        std::size_t n = 0;
        if (const std::error_code error = FileReadAt(file, part.text.data() + done,
                                                     part.text.size() - done, part.begin + done, n))
            throw Exception("Cannot read the log \"" + path + "\": " + error.message());
        if (n == 0)
            break; // cut short meanwhile
        done += n;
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
    const TFileHandle file = OpenLogForReading(path, size);
    if (!file)
        return std::nullopt;

    std::string text;
    char chunk[65536];
    for (;;) {
        std::size_t n = 0;
        if (const std::error_code error = FileRead(file, chunk, sizeof chunk, n))
            throw Exception("Cannot read the log \"" + path + "\": " + error.message());
        if (n == 0)
            return text;
        text.append(chunk, n);
    }
}
