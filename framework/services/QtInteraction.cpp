#include "services/QtInteraction.h"

#include "runtime/Application.h"

#include "DataSet.h"
#include "Formats.h"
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
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QStyle>
#include <QTreeView>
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

/// The file picker's entries as the suite speaks: dates in the user's locale and a file's kind
/// by its extension ("Arquivo CSV"); the toolkit writes both in the system's language, English
/// on a desktop left in English.
class FilesInUserLocale : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files || role != Qt::DisplayRole)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == DateColumn) {
            const QDateTime modified = files->lastModified(source);
            return modified.isValid() ? UserLocale().toString(modified, QLocale::ShortFormat) : QString();
        }
        if (index.column() == KindColumn && !files->isDir(source)) {
            const QString suffix = files->fileInfo(source).suffix();
            if (!suffix.isEmpty())
                return QCoreApplication::translate("TQtInteraction", "Arquivo %1").arg(suffix.toUpper());
        }
        return QIdentityProxyModel::data(index, role);
    }

    static constexpr int KindColumn = 2; // name, size, kind, date modified
    static constexpr int DateColumn = 3;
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
    dialog.setOption(QFileDialog::DontUseNativeDialog); // the one the toolkit's translations reach
    dialog.setProxyModel(new FilesInUserLocale(&dialog));
    // Each title whole ("Data de modificação"), and the kinds and dates the list writes, whatever
    // width the toolkit gave their columns.
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin) + header->style()->pixelMetric(QStyle::PM_HeaderMarkSize);
        const QString widestKind = QCoreApplication::translate("TQtInteraction", "Arquivo %1").arg(suffix.isEmpty() ? QStringLiteral("XXXX") : suffix.toUpper());
        const QString widestDate = UserLocale().toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
        for (int c = 0; c < header->count(); ++c) {
            int needed = header->fontMetrics().horizontalAdvance(header->model()->headerData(c, Qt::Horizontal).toString()) + margins;
            if (c == FilesInUserLocale::KindColumn)
                needed = std::max(needed, view->fontMetrics().horizontalAdvance(widestKind) + margins);
            else if (c == FilesInUserLocale::DateColumn)
                needed = std::max(needed, view->fontMetrics().horizontalAdvance(widestDate) + margins);
            header->resizeSection(c, std::max(header->sectionSize(c), needed));
        }
        // The name takes what the others leave, so that the last column is not cut at the
        // list's edge.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
