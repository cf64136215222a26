#include "ui/log_viewer.h"

#include "toolkit/forms.h"
#include "ui/hit_log.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

class LogViewer : public QDialog {
  public:
    LogViewer(const std::string& path, LogPart newest) : path_(path), begin_(newest.begin) {
        setWindowTitle(QString::fromStdString(Application.Title() + " - " + path));
        setModal(true);
        resize(640, 400);
        text_.setReadOnly(true);
        text_.setLineWrapMode(QPlainTextEdit::NoWrap);
        text_.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        text_.setPlainText(QString::fromStdString(newest.text));
        text_.moveCursor(QTextCursor::End);
        text_.ensureCursorVisible();
        earlier_->setObjectName("earlierEntries");
        // Enter closes the viewer as it always did; bringing in more is a deliberate click.
        earlier_->setAutoDefault(false);
        UpdateEarlierButton();
        layout_.addWidget(&text_);
        layout_.addWidget(&buttons_);
        connect(&buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(earlier_, &QPushButton::clicked, this,
                [this] { CallHandler([this] { ShowEarlier(); }); });
    }

  private:
    /// Puts the part before the shown text in front of it, keeping the view where it was.
    void ShowEarlier() {
        const std::optional<LogPart> part = ReadLogPart(path_, begin_, LogViewerPartBytes);
        if (!part || part->text.empty()) {
            begin_ = 0;
            UpdateEarlierButton();
            return;
        }
        QScrollBar* bar = text_.verticalScrollBar();
        const int fromBottom = bar->maximum() - bar->value();
        QTextCursor start(text_.document());
        start.movePosition(QTextCursor::Start);
        start.insertText(QString::fromStdString(part->text));
        bar->setValue(bar->maximum() - fromBottom);
        begin_ = part->begin;
        UpdateEarlierButton();
    }

    void UpdateEarlierButton() {
        earlier_->setEnabled(begin_ > 0);
        earlier_->setToolTip(begin_ > 0 ? QString("%1 bytes of older entries are not shown yet")
                                              .arg(static_cast<qulonglong>(begin_))
                                        : QString("The whole log is shown"));
    }

    std::string path_;
    std::uint64_t begin_;
    // The layout goes last, after the widgets it arranges have removed themselves from it.
    QVBoxLayout layout_{this};
    QPlainTextEdit text_{this};
    QDialogButtonBox buttons_{QDialogButtonBox::Close, this};
    QPushButton* earlier_ =
        buttons_.addButton("Show earlier entries", QDialogButtonBox::ActionRole);
};

} // namespace

std::unique_ptr<QDialog> CreateLogViewer(const std::string& path) {
    std::optional<LogPart> newest = ReadLogPart(path, UINT64_MAX, LogViewerPartBytes);
    if (!newest)
        return nullptr;
    return std::make_unique<LogViewer>(path, std::move(*newest));
}
