// The standard controls a form is built from.
#pragma once

#include "toolkit/forms.h"

#include <any>
#include <string>
#include <vector>

/// A push button. It is never a default button: Enter elsewhere in the form presses nothing.
class TButton : public TControl {
  public:
    explicit TButton(TForm* Owner);

    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    /// Raised when the user presses the button, guarded as CallHandler does.
    TNotifyEvent OnClick;
    /// Presses the button as the user would.
    void Click();

  private:
    std::string caption_;
};

/// A single-line text box.
class TEdit : public TControl {
  public:
    explicit TEdit(TForm* Owner);

    /// The text, byte for byte as set (or as typed, in UTF-8).
    std::string Text() const;
    void SetText(const std::string& text);
    /// Raised whenever the text changes, by typing or by SetText.
    TNotifyEvent OnChange;
};

/// A line of text that takes no focus.
class TLabel : public TControl {
  public:
    explicit TLabel(TForm* Owner);

    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

  private:
    std::string caption_;
};

/// A list of text lines, each carrying an integer tag and a value of the caller's, every line
/// ItemHeight pixels high and as wide as its text (scrolled sideways), with the whole line as
/// its tooltip where the system offers one. Lines are shown escaped as nolvar::EscapeName
/// writes them and kept as they were given.
class TListBox : public TControl {
  public:
    explicit TListBox(TForm* Owner);

    /// Appends a line at the end and returns its index.
    int Add(const std::string& line, int tag = 0);
    /// Removes every line.
    void Clear();
    /// Removes the line at index.
    void Delete(int index);
    int Count() const { return static_cast<int>(lines_.size()); }
    /// The line at index, byte for byte as Add was given it ("" past the end).
    std::string Line(int index) const;
    /// The tag given with the line at index (0 past the end).
    int Tag(int index) const;
    /// The caller's value for the line at index (empty until set, and past the end).
    const std::any& Data(int index) const;
    void SetData(int index, std::any data);
    /// The selected line's index, or -1.
    int ItemIndex() const;
    /// Selects the line at index; -1 leaves no line selected or current.
    void SetItemIndex(int index);

    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);

  private:
    struct Entry {
        std::string line;
        int tag = 0;
        std::any data;
    };
    bool Valid(int index) const { return index >= 0 && index < Count(); }

    std::vector<Entry> lines_;
    int itemHeight_ = 13;
};
