/*
 * Shows a read-only text in a modal Qt dialog, with a Close button and, on request, a second
 * button that brings in earlier text. TTextViewer owns the dialog and forwards to it; a click on
 * the second button runs the caller's fetch, hands its text to Prepend and updates the button from
 * the rest of the result. ShowModal returns only once the dialog is closed, so the button has to
 * be added before it.
 */
#include "toolkit/text_viewer.h"

#include "toolkit/forms.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

struct TNativeTextViewer : public QDialog {
    TNativeTextViewer(const std::string& caption, const std::string& text) {
        setWindowTitle(QString::fromStdString(caption));
        setModal(true);
        resize(640, 400);
        view.setReadOnly(true);
        view.setLineWrapMode(QPlainTextEdit::NoWrap);
        view.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        view.setPlainText(QString::fromStdString(text));
        view.moveCursor(QTextCursor::End);
        view.ensureCursorVisible();
        layout.addWidget(&view);
        layout.addWidget(&buttons);
        // Close has the reject role, so the box reports it as rejected, not accepted.
        connect(&buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

    /// Puts text in front of the shown text, keeping the view where it was.
    void Prepend(const std::string& text) {
        if (text.empty())
            return;
        QScrollBar* bar = view.verticalScrollBar();
        // The distance from the bottom survives an insertion above: at value 30 of 100 it is 70,
        // and if the new lines raise the maximum to 150, the value becomes 80, with the same line
        // on top.
        const int fromBottom = bar->maximum() - bar->value();
        // A cursor of its own leaves the view's cursor and selection alone, and read-only mode
        // stops only the user's edits.
        QTextCursor start(view.document());
        start.movePosition(QTextCursor::Start);
        start.insertText(QString::fromStdString(text));
        bar->setValue(bar->maximum() - fromBottom);
    }

    // The layout goes last, after the widgets it arranges have removed themselves from it.
    QVBoxLayout layout{this};
    QPlainTextEdit view{this};
    QDialogButtonBox buttons{QDialogButtonBox::Close, this};
};

TTextViewer::TTextViewer(const std::string& caption, const std::string& text)
    : native_(std::make_unique<TNativeTextViewer>(caption, text)) {}

TTextViewer::~TTextViewer() = default;

void TTextViewer::SetEarlierButton(const std::string& caption, bool more, const std::string& hint,
                                   std::function<TEarlierText()> fetch) {
    TNativeTextViewer& viewer = *native_;
    QPushButton* earlier =
        viewer.buttons.addButton(QString::fromStdString(caption), QDialogButtonBox::ActionRole);
    earlier->setObjectName("earlierEntries");
    // Enter closes the viewer as it always did; bringing in more is a deliberate click.
    earlier->setAutoDefault(false);
    earlier->setEnabled(more);
    earlier->setToolTip(QString::fromStdString(hint));
    // With the viewer as context, the connection ends with it, so the captured references stay
    // valid. If fetch throws, the text and the button stay as they were.
    QObject::connect(earlier, &QPushButton::clicked, &viewer,
                     [&viewer, earlier, fetch = std::move(fetch)] {
                         CallHandler([&] {
                             const TEarlierText part = fetch();
                             viewer.Prepend(part.text);
                             earlier->setEnabled(part.more);
                             earlier->setToolTip(QString::fromStdString(part.hint));
                         });
                     });
}

void TTextViewer::ShowModal() {
    native_->exec();
}
