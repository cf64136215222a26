#include "ui/Unit1.h"

#include "ui/data_folders.h"
#include "check/executable_header.h"
#include "ui/hit_lines.h"
#include "ui/inside_folder.h"
#include "check/record_meaning.h"

#include <ctime>

void FileChanged(TInfoCallBack Info) {
    if (MeaningOf(Info.Action) != RecordMeaning::TestPath)
        return;
    const std::string path = Info.Directory + Info.FileName;
    // The program's own files are no hits: a quarantined copy written into qarant would
    // otherwise come back as one, and deleting it would quarantine the quarantine.
    if (IsInsideFolder(path, DataFolder()))
        return;
    if (!HasExecutableHeader(path))
        return;
    // The callback may still be delivered while the program ends; the window may be gone.
    if (!Form1)
        return;
    Application.Restore();
    AddHit(Form1->ListBox1, path, Info.Action, std::time(nullptr));
}
