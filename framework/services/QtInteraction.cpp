#include "services/QtInteraction.h"

#include "runtime/Application.h"

#include "DataSet.h"
#include "services/ListPickerDialog.h"
#include "services/LookupDialog.h"
#include "services/SearchDialog.h"

#include "services/SuiteDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace {

/// Ends a local event loop when the watched window is hidden or destroyed.
class HideWatcher : public QObject {
public:
    HideWatcher(QWidget* window, QEventLoop* loop)
        : m_window(window)
        , m_loop(loop)
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, loop, &QEventLoop::quit);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only a close or a hide ends the modal loop; the window manager minimising the dialog
        // hides its window too, but the dialog is still open and the caller still waits.
        if (event->type() == QEvent::Hide && !m_window->isVisible())
            m_loop->quit();
        return false;
    }

private:
    QWidget* m_window;
    QEventLoop* m_loop;
};

TQtInteraction qtDialogs;

// The real dialogs answer from the moment the library is loaded, in every program that links it.
const bool qtDialogsAnswer = [] {
    TInteraction::setFallback(&qtDialogs);
    return true;
}();

/// An error's text as a box can lay it out: a text from outside (a server's message) may be
/// megabytes long, and laying that out holds the GUI thread for minutes. Cut to a few
/// thousand characters and a few dozen lines, and said so.
QString shownErrorText(const QString& text)
{
    constexpr qsizetype maxCharacters = 2000;
    constexpr int maxLines = 30;
    qsizetype end = std::min(text.size(), maxCharacters);
    int lines = 0;
    for (qsizetype k = 0; k < end; ++k) {
        if (text[k] == QLatin1Char('\n') && ++lines == maxLines) {
            end = k;
            break;
        }
    }
    if (end == text.size())
        return text;
    if (end > 0 && text[end - 1].isHighSurrogate())
        --end;
    return text.left(end) + QLatin1Char('\n')
        + QCoreApplication::translate("TQtInteraction", "… (mensagem cortada; o texto inteiro tem %1 caracteres)").arg(text.size());
}

} // namespace

void TQtInteraction::showError(QWidget* parent, const QString& text)
{
    const TApplication* application = TApplication::instance();
    const QString title = application && !application->Title.isEmpty() ? application->Title
                                                                         : QApplication::applicationDisplayName();
    QMessageBox box(QMessageBox::Critical, title, shownErrorText(text), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    SetUpSuiteDialog(&box);
    box.exec();
}

bool TQtInteraction::pickRow(QWidget* parent, TDataSet* dataSet, const QString& title)
{
    LookupDialog dialog(parent, dataSet, title);
    if (dialog.exec() != QDialog::Accepted || dialog.chosenRow() < 0)
        return false;
    dataSet->MoveTo(dialog.chosenRow());
    return true;
}

std::optional<QStringList> TQtInteraction::pickList(QWidget* parent, TDataSet* dataSet, const QString& keyField,
                                                    const QString& title, const QStringList& marked)
{
    ListPickerDialog dialog(parent, dataSet, keyField, title, marked);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.markedKeys();
}

void TQtInteraction::search(QWidget* parent, TDataSet* dataSet)
{
    SearchDialog dialog(parent, dataSet);
    dialog.exec();
}

int TQtInteraction::execModal(QWidget* dialog)
{
    dialog->setWindowModality(Qt::ApplicationModal);
    QPointer<QWidget> guard(dialog);
    QEventLoop loop;
    HideWatcher watcher(dialog, &loop);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    if (guard && guard->isVisible())
        loop.exec(QEventLoop::DialogExec);
    return 0;
}

std::optional<QString> TQtInteraction::pickSaveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                                                    const QString& filter)
{
    QFileDialog dialog(parent, title, suggestedName, filter);
    dialog.setObjectName(QStringLiteral("SaveFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The kind's extension is added when the user types a name without one.
    const QString suffix = QFileInfo(suggestedName).suffix();
    if (!suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
