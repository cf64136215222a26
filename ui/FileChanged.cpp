#include "Unit1.h"

#include "executable_header.h"
#include "record_meaning.h"

void FileChanged(TInfoCallBack Info) {
    if (MeaningOf(Info.Action) != RecordMeaning::TestPath)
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
