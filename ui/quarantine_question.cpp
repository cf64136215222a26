#include "ui/quarantine_question.h"

#include "base/name_escape.h"
#include "check/executable_header.h"
#include "rtl/no_follow.h"
#include "rtl/sysutils.h"

QuarantineQuestion AskAboutQuarantine(const std::string& path) {
    // Shown as the list shows it: a name must not turn the question's text around.
    const std::string quoted = "\"" + nolvar::EscapeName(path) + "\"";
    QuarantineQuestion question;
    std::error_code error;
    const TFileHandle file = FileOpenNoFollow(path, TFileOpen::ReadNoLink, error);
    if (error == std::errc::too_many_symbolic_link_levels)
        throw Exception("Refused to quarantine " + quoted +
                        ": a symbolic link stands on the way to it, so the name may lead to "
                        "another file than the one listed; nothing was moved");
    // A file that cannot be reached is asked about plainly; the move then says what is wrong.
    question.found = file && !FileStatusOf(file, question.tested) && question.tested.Regular;
    std::string text;
    if (question.found && !HasExecutableHeader(file))
        text = quoted + " no longer begins with an executable header.\n\n";
    if (question.found && question.tested.Links > 1)
        text += quoted + " has " + std::to_string(question.tested.Links - 1) +
                " other name(s) (hard links): a private copy goes into the quarantine folder "
                "and only this name is removed; the other names keep the file as it is.\n\n";
    question.text = text.empty() ? "Move " + quoted + " into the quarantine folder?"
                                 : text + "Move it into the quarantine folder anyway?";
    return question;
}
