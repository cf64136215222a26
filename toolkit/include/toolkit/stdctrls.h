// The standard controls a form is built from.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <memory>
#include <string>

class QStyledItemDelegate;

using TButton = QPushButton;
using TEdit = QLineEdit;
using TLabel = QLabel;

/// A list of text lines, each carrying an integer tag, every line ItemHeight pixels high and
/// as wide as its text (scrolled sideways), with the whole line as its tooltip.
class TListBox : public QListWidget {
  public:
    explicit TListBox(QWidget* parent);
    ~TListBox() override;

    /// Appends a line at the end and returns its index.
    int Add(const std::string& line, int tag = 0);
    /// Removes every line.
    void Clear() { clear(); }
    /// Removes the line at index.
    void Delete(int index);
    int Count() const { return count(); }
    /// The line at index, byte for byte as Add was given it.
    std::string Line(int index) const;
    /// The tag given with the line at index.
    int Tag(int index) const;
    /// The selected line's index, or -1.
    int ItemIndex() const;

    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);

  private:
    int itemHeight_ = 13;
    std::unique_ptr<QStyledItemDelegate> delegate_;
};
