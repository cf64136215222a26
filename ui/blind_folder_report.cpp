#include "ui/blind_folder_report.h"

#include "base/name_escape.h"

#include <utility>

void BlindFolderReport::Add(const std::string& directory, const std::string& fileName,
                            const std::string& message) {
    if (Empty()) {
        directory_ = directory;
        message_ = message;
    }
    if (fileName.empty()) {
        more_ = true;
        return;
    }
    ++count_;
    if (named_.size() < kNamed)
        named_.push_back(directory + fileName);
}

std::string BlindFolderReport::TakeText() {
    std::string text =
        "Not all of the folder \"" + nolvar::EscapeName(directory_) + "\" is watched: ";
    const std::string reason = " cannot be read (" + message_ + "), so nothing written in ";
    if (count_ == 1 && !more_) {
        text +=
            "the folder \"" + nolvar::EscapeName(named_.front()) + "\"" + reason + "it is tested.";
    } else {
        const std::string many = count_ == 0 ? std::string("many")
                                 : more_     ? "more than " + std::to_string(count_)
                                             : std::to_string(count_);
        text += many + " folders in it" + reason + "them is tested";
        // The list ends with a line of its own, so that no path runs into the sentence after.
        if (!named_.empty()) {
            text += ":\n";
            for (const std::string& path : named_)
                text += nolvar::EscapeName(path) + "\n";
            if (more_)
                text += "and more\n";
            else if (count_ > named_.size())
                text += "and " + std::to_string(count_ - named_.size()) + " more\n";
            text += "\n";
        } else {
            text += ". ";
        }
    }
    if (text.back() == '.')
        text += " ";
    text += "A folder is watched as soon as its rights let it be read.";
    *this = BlindFolderReport();
    return text;
}
