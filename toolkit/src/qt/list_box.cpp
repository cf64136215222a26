#include "toolkit/stdctrls.h"

#include "toolkit/qt_widgets.h"
#include "toolkit/src/native_list.h"
#include "toolkit/src/qt/native.h"
#include "toolkit/src/qt/path_tooltip.h"

#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

/// Gives every line the list's own height, whatever the font's metrics say, and shows its
/// tooltip as a path.
class FixedHeightDelegate : public QStyledItemDelegate {
  public:
    explicit FixedHeightDelegate(const TListBox& list) : list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(list_.ItemHeight());
        return size;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const QString tip = index.data(Qt::ToolTipRole).toString();
        if (event->type() != QEvent::ToolTip || tip.isEmpty())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QToolTip::showText(event->globalPos(), toolkit_detail::PathToolTip(tip), view->viewport(),
                           option.rect);
        return true;
    }

  private:
    const TListBox& list_;
};

class ListWidget : public QListWidget {
  public:
    ListWidget(QWidget* parent, const TListBox& list)
        : QListWidget(parent), delegate_(std::make_unique<FixedHeightDelegate>(list)) {
        setItemDelegate(delegate_.get());
        // Lines are measured one by one: with one size for all, a long path that follows a
        // short one is cut to the short one's width and loses its file name, the part that
        // matters.
        setUniformItemSizes(false);
        setTextElideMode(Qt::ElideNone);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSelectionMode(QAbstractItemView::SingleSelection);
    }

  private:
    std::unique_ptr<QStyledItemDelegate> delegate_;
};

std::unique_ptr<TNativeControl> NewList(TForm* owner, const TListBox& list) {
    auto native = std::make_unique<TNativeControl>();
    native->widget = std::make_unique<ListWidget>(owner ? &owner->Native() : nullptr, list);
    return native;
}

} // namespace

TListBox::TListBox(TForm* Owner) : TControl(NewList(Owner, *this)) {}

int TListBox::ItemIndex() const {
    const QListWidget& list = QtOf(*this);
    const QListWidgetItem* current = list.currentItem();
    return current && current->isSelected() ? list.row(current) : -1;
}

void TListBox::SetItemIndex(int index) {
    QListWidget& list = QtOf(*this);
    list.setCurrentRow(index);
    if (index < 0)
        list.clearSelection();
}

QListWidget& QtOf(const TListBox& list) {
    return static_cast<QListWidget&>(*list.Native().widget);
}

namespace toolkit_detail {

void NativeListAdd(TListBox& list, const std::string& line) {
    auto item = std::make_unique<QListWidgetItem>(QString::fromStdString(line));
    // The whole line on hover, whatever the list's width or scroll position.
    item->setToolTip(item->text());
    QtOf(list).addItem(item.release()); // the list takes ownership
}

void NativeListClear(TListBox& list) {
    QtOf(list).clear();
}

void NativeListDelete(TListBox& list, int index) {
    std::unique_ptr<QListWidgetItem> removed(QtOf(list).takeItem(index));
}

void NativeListItemHeightChanged(TListBox& list) {
    QtOf(list).doItemsLayout();
}

} // namespace toolkit_detail
