#include "ui/hit_lines.h"

namespace {

// Roles past the list's own (tag and line bytes).
constexpr int foundAtRole = Qt::UserRole + 10;
constexpr int loggedRole = Qt::UserRole + 11;

} // namespace

int AddHit(TListBox& list, const std::string& path, int action, std::time_t when) {
    const int index = list.Add(path, action);
    list.item(index)->setData(foundAtRole, static_cast<qlonglong>(when));
    return index;
}

std::time_t FoundAt(const TListBox& list, int index) {
    const QListWidgetItem* it = list.item(index);
    return it ? static_cast<std::time_t>(it->data(foundAtRole).toLongLong()) : 0;
}

bool IsLogged(const TListBox& list, int index) {
    const QListWidgetItem* it = list.item(index);
    return it && it->data(loggedRole).toBool();
}

void MarkLogged(TListBox& list, int index) {
    if (QListWidgetItem* it = list.item(index))
        it->setData(loggedRole, true);
}
