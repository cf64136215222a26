#include "log_viewer.h"

#include "forms.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

class LogViewer : public QDialog {
  public:
    LogViewer(const std::string& path, const std::string& text) {
        setWindowTitle(QString::fromStdString(Application.Title() + " - " + path));
        setModal(true);
        resize(640, 400);
        text_.setReadOnly(true);
        text_.setLineWrapMode(QPlainTextEdit::NoWrap);
        text_.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        text_.setPlainText(QString::fromStdString(text));
        text_.moveCursor(QTextCursor::End);
        text_.ensureCursorVisible();
        layout_.addWidget(&text_);
        layout_.addWidget(&buttons_);
        connect(&buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

  private:
    // The layout goes last, after the widgets it arranges have removed themselves from it.
    QVBoxLayout layout_{this};
    QPlainTextEdit text_{this};
    QDialogButtonBox buttons_{QDialogButtonBox::Close, this};
};

} // namespace

std::unique_ptr<QDialog> CreateLogViewer(const std::string& path, const std::string& text) {
    return std::make_unique<LogViewer>(path, text);
}
