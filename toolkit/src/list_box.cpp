#include "toolkit/stdctrls.h"

#include <QStyledItemDelegate>

namespace {

// A line's own bytes, kept beside its shown text: a file name that is not valid UTF-8 is shown
// with replacement characters, but must still name that very file when it is read back.
constexpr int lineBytesRole = Qt::UserRole + 1;

/// Gives every line the list's own height, whatever the font's metrics say.
class FixedHeightDelegate : public QStyledItemDelegate {
  public:
    explicit FixedHeightDelegate(const TListBox& list) : list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(list_.ItemHeight());
        return size;
    }

  private:
    const TListBox& list_;
};

} // namespace

TListBox::TListBox(QWidget* parent)
    : QListWidget(parent), delegate_(std::make_unique<FixedHeightDelegate>(*this)) {
    setItemDelegate(delegate_.get());
    // Lines are measured one by one: with one size for all, a long path that follows a short
    // one is cut to the short one's width and loses its file name, the part that matters.
    setUniformItemSizes(false);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

TListBox::~TListBox() = default;

int TListBox::Add(const std::string& line, int tag) {
    auto item = std::make_unique<QListWidgetItem>(QString::fromStdString(line));
    item->setData(Qt::UserRole, tag);
    item->setData(lineBytesRole, QByteArray::fromStdString(line));
    // The whole line on hover, whatever the list's width or scroll position.
    item->setToolTip(item->text());
    addItem(item.release()); // the list takes ownership
    return count() - 1;
}

void TListBox::Delete(int index) {
    std::unique_ptr<QListWidgetItem> removed(takeItem(index));
}

std::string TListBox::Line(int index) const {
    const QListWidgetItem* it = item(index);
    if (!it)
        return {};
    const QVariant bytes = it->data(lineBytesRole);
    return bytes.isValid() ? bytes.toByteArray().toStdString() : it->text().toStdString();
}

int TListBox::Tag(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->data(Qt::UserRole).toInt() : 0;
}

int TListBox::ItemIndex() const {
    const QListWidgetItem* current = currentItem();
    return current && current->isSelected() ? row(current) : -1;
}

void TListBox::SetItemHeight(int height) {
    itemHeight_ = height;
    doItemsLayout();
}
