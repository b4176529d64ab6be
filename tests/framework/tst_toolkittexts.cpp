// Qt's own dialogs as a user meets them: in Portuguese, as the rest of the suite, whatever
// language the desktop speaks, their columns wide enough for their titles and texts.

#include "runtime/Interaction.h"
#include "runtime/ToolkitTexts.h"
#include "Formats.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

class ToolkitTextsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void saveDialogSpeaksPortuguese();
};

void ToolkitTextsTest::initTestCase()
{
    QVERIFY2(TranslateToolkit(qApp), "qtbase_pt_BR (qt6-translations-l10n) is not installed");
    // As the demo sets it, on a desktop left in English.
    SetUserLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

// The export's dialog, the real one, over a folder that holds a folder and a file.
void ToolkitTextsTest::saveDialogSpeaksPortuguese()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Pedidos")));
    QFile file(dir.filePath(QStringLiteral("Itens.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a;b\n");
    file.close();
    const QDateTime modified = QFileInfo(file).lastModified();

    QStringList headers;
    QString folderKind;
    QString fileDate;
    QStringList clipped;
    QStringList buttons;
    QTimer::singleShot(0, this, [&] {
        QFileDialog* dialog = nullptr;
        (void)QTest::qWaitFor([&] {
            dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible();
        });
        if (!dialog)
            return;
        // What the list shows, through whatever model the dialog puts in front of the files.
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QAbstractItemModel* shown = view ? view->model() : nullptr;
        if (shown) {
            const auto rowOf = [&](const QString& name) {
                for (int row = 0; row < shown->rowCount(view->rootIndex()); ++row) {
                    if (shown->index(row, 0, view->rootIndex()).data().toString() == name)
                        return row;
                }
                return -1;
            };
            (void)QTest::qWaitFor([&] { return rowOf(QStringLiteral("Pedidos")) >= 0 && rowOf(QStringLiteral("Itens.csv")) >= 0; });
            const int folder = rowOf(QStringLiteral("Pedidos"));
            const int item = rowOf(QStringLiteral("Itens.csv"));
            folderKind = shown->index(folder, 2, view->rootIndex()).data().toString();
            fileDate = shown->index(item, 3, view->rootIndex()).data().toString();
            const QFontMetrics metrics(view->header()->font());
            // Every column inside the list's width: the last one is not cut at its edge.
            QHeaderView* header = view->header();
            const int last = header->logicalIndex(header->count() - 1);
            if (header->sectionViewportPosition(last) + header->sectionSize(last) > view->viewport()->width())
                clipped.append(QStringLiteral("the list's last column"));
            for (int c = 0; c < shown->columnCount(view->rootIndex()); ++c) {
                if (view->isColumnHidden(c))
                    continue;
                const QString title = shown->headerData(c, Qt::Horizontal).toString();
                headers.append(title);
                // The sort arrow and the margins take some of a title's section.
                if (view->header()->sectionSize(c) < metrics.horizontalAdvance(title) + 8)
                    clipped.append(title);
                for (const int row : {folder, item}) {
                    const QString text = shown->index(row, c, view->rootIndex()).data().toString();
                    if (c > 0 && view->columnWidth(c) < view->fontMetrics().horizontalAdvance(text) + 4)
                        clipped.append(text);
                }
            }
        }
        if (auto* box = dialog->findChild<QDialogButtonBox*>()) {
            for (QAbstractButton* button : box->buttons())
                buttons.append(button->text().remove(QLatin1Char('&')));
        }
        dialog->reject();
    });
    const auto chosen = TInteraction::current().pickSaveFile(nullptr, QStringLiteral("Exportar"),
                                                             dir.filePath(QStringLiteral("Pedidos 0001.csv")),
                                                             QStringLiteral("CSV (*.csv)"));
    QVERIFY(!chosen);
    QCOMPARE(headers, (QStringList{"Nome", "Tamanho", "Tipo", "Data de modificação"}));
    QCOMPARE(folderKind, QStringLiteral("Pasta"));
    QCOMPARE(fileDate, UserLocale().toString(modified, QLocale::ShortFormat));
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral(", "))));
    QCOMPARE(buttons, (QStringList{"Salvar", "Cancelar"}));
}

QTEST_MAIN(ToolkitTextsTest)
#include "tst_toolkittexts.moc"
