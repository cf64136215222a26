#include "Unit1.h"

#include "executable_header.h"

void FileChanged(TInfoCallBack Info) {
    // Renames (old and new name) are never tested.
    if (Info.Action >= static_cast<std::int32_t>(FILE_ACTION_RENAMED_OLD_NAME))
        return;
    const std::string path = Info.Directory + Info.FileName;
    if (!HasExecutableHeader(path))
        return;
    // The callback may still be delivered while the program ends; the window may be gone.
    if (!Form1)
        return;
    Application.Restore();
    Form1->ListBox1.Add(path, Info.Action);
}
