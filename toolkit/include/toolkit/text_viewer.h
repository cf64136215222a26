// A modal, read-only window for a long text, such as a log.
#pragma once

#include <functional>
#include <memory>
#include <string>

struct TNativeTextViewer;

/// What the viewer's "earlier" button brought in.
struct TEarlierText {
    std::string text;  ///< put in front of what is shown
    bool more = false; ///< whether there is still more before it
    std::string hint;  ///< the button's tooltip from now on
};

/// A modal, read-only, scrollable window without line wrapping, in a fixed-pitch face,
/// scrolled to the end of its text, with a Close button. It may carry a button that brings in
/// text from before what is shown, keeping the view where it was.
class TTextViewer {
  public:
    TTextViewer(const std::string& caption, const std::string& text);
    ~TTextViewer();
    TTextViewer(const TTextViewer&) = delete;
    TTextViewer& operator=(const TTextViewer&) = delete;

    /// Adds the "earlier" button, captioned caption, enabled while more holds, with hint as
    /// its tooltip; each press puts fetch()'s text in front. Enter still closes the viewer.
    void SetEarlierButton(const std::string& caption, bool more, const std::string& hint,
                          std::function<TEarlierText()> fetch);
    /// Shows the window and returns once the user has closed it.
    void ShowModal();

    TNativeTextViewer& Native() const { return *native_; }

  private:
    std::unique_ptr<TNativeTextViewer> native_;
};
