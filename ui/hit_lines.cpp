#include "ui/hit_lines.h"

#include <any>

namespace {

/// What a hit's line carries besides its path and action.
struct HitStamp {
    std::time_t foundAt = 0;
    bool logged = false;
};

const HitStamp* StampOf(const TListBox& list, int index) {
    return std::any_cast<HitStamp>(&list.Data(index));
}

} // namespace

int AddHit(TListBox& list, const std::string& path, int action, std::time_t when) {
    const int index = list.Add(path, action);
    list.SetData(index, HitStamp{when, false});
    return index;
}

std::time_t FoundAt(const TListBox& list, int index) {
    const HitStamp* stamp = StampOf(list, index);
    return stamp ? stamp->foundAt : 0;
}

bool IsLogged(const TListBox& list, int index) {
    const HitStamp* stamp = StampOf(list, index);
    return stamp && stamp->logged;
}

void MarkLogged(TListBox& list, int index) {
    if (const HitStamp* stamp = StampOf(list, index))
        list.SetData(index, HitStamp{stamp->foundAt, true});
}
