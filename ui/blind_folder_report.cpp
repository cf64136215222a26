#include "ui/blind_folder_report.h"

#include "base/name_escape.h"

void BlindFolderReport::Add(const std::string& directory, const std::string& fileName,
                            const std::string& message) {
    if (Empty()) {
        directory_ = directory;
        firstMessage_ = message;
    }
    if (fileName.empty()) {
        more_ = true;
        return;
    }
    ++count_;
    if (lines_.size() < kNamed)
        lines_.push_back(nolvar::EscapeName(directory + fileName) + ": " + message);
}

std::string BlindFolderReport::TakeText() {
    std::string text =
        "Not all of the folder \"" + nolvar::EscapeName(directory_) + "\" is watched: ";
    if (count_ == 0) {
        text += "nothing written in many folders in it is tested: " + firstMessage_ + ".\n";
    } else {
        text += "nothing written in ";
        if (count_ == 1 && !more_)
            text += "this folder";
        else
            text += (more_ ? "more than " : "these ") + std::to_string(count_) + " folders";
        text += " is tested:";
        for (const std::string& line : lines_)
            text += "\n" + line;
        if (more_)
            text += "\nand more";
        else if (count_ > lines_.size())
            text += "\nand " + std::to_string(count_ - lines_.size()) + " more";
        text += "\n";
    }
    text += "\nA folder that may not be read is watched as soon as its rights let it be read.";
    *this = BlindFolderReport();
    return text;
}
