#include "ui/Unit1.h"

#include "check/executable_header.h"
#include "check/record_meaning.h"
#include "check/remembered_paths.h"
#include "rtl/path_delimiter.h"
#include "ui/data_folders.h"
#include "ui/hit_lines.h"
#include "ui/inside_folder.h"

#include <ctime>
#include <set>
#include <system_error>

namespace {

/// Files that were gone when tested, likely carried off by a folder rename not yet delivered:
/// the newest 4,096. Main thread only, as every callback.
RememberedPaths& GoneWhenTested() {
    static RememberedPaths gone(4096);
    return gone;
}

/// Tests relative below directory and lists it when it is a hit.
void TestAndList(const std::string& directory, const std::string& relative, int action) {
    const std::string path = directory + relative;
    // The program's own files are no hits: a quarantined copy written into qarant would
    // otherwise come back as one, and deleting it would quarantine the quarantine.
    if (IsInsideFolder(path, DataFolder()))
        return;
    std::error_code error;
    if (!HasExecutableHeaderBelow(directory, relative, error)) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
            GoneWhenTested().Remember(path);
        return;
    }
    GoneWhenTested().Forget(path);
    // The callback may still be delivered while the program ends; the window may be gone.
    if (!Form1)
        return;
    Application.Restore();
    AddHit(Form1->ListBox1, path, action, std::time(nullptr));
}

/// A folder renamed within the tree takes its files along without an entry for any of them:
/// each hit listed below its old name, or gone from there when tested, is tested and listed
/// under the new one. The old lines stay as history.
void FollowFolderRename(const TInfoCallBack& info) {
    const std::string oldPrefix = info.Directory + info.OldFileName + PathDelim;
    std::set<std::string> moved;
    if (Form1) {
        for (int i = 0; i < Form1->ListBox1.Count(); ++i) {
            const std::string line = Form1->ListBox1.Line(i);
            if (line.starts_with(oldPrefix))
                moved.insert(line);
        }
    }
    for (const std::string& path : GoneWhenTested().Below(oldPrefix)) {
        moved.insert(path);
        GoneWhenTested().Forget(path);
    }
    for (const std::string& path : moved)
        TestAndList(info.Directory, info.FileName + PathDelim + path.substr(oldPrefix.size()),
                    FILE_ACTION_RENAMED_NEW_NAME);
}

} // namespace

void FileChanged(TInfoCallBack Info) {
    if (Info.Action == FILE_ACTION_RENAMED_NEW_NAME && !Info.OldFileName.empty())
        FollowFolderRename(Info);
    if (MeaningOf(Info.Action) != RecordMeaning::TestPath)
        return;
    TestAndList(Info.Directory, Info.FileName, Info.Action);
}
