// The application's context: one reset returns the process to a fresh state, whatever a test
// changed before it.

#include "runtime/Context.h"
#include "runtime/Application.h"
#include "Formats.h"
#include "runtime/Interaction.h"
#include "Settings.h"
#include "runtime/Showavi.h"
#include "localdb/dtmDBGeral.h"

#include "ScriptedInteraction.h"

#include <QApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

// Changes each piece of process-wide state through its public call, resets once, then compares
// every piece with its default or with a value saved beforehand.
class ContextTest : public QObject {
    Q_OBJECT

private slots:
    void resetReturnsEveryPartToAFreshState();
};

void ContextTest::resetReturnsEveryPartToAFreshState()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The path and locale are read before anything changes them, since the last two comparisons
    // expect exactly these values back.
    const QString defaultSettings = TSettings::filePath();
    const QLocale systemLocale = UserLocale();

    // Constructing it already makes it the current interaction, which the comparison just before
    // the reset confirms.
    ScriptedInteraction person;
    TSettings::setFilePath(dir.filePath(QStringLiteral("retaguarda.ini")));
    TSettings::setValue(QLatin1String(TSettings::Key::DatabaseDriver), QStringLiteral("QSQLITE"));
    QFile database(dir.filePath(QStringLiteral("local.sqlite")));
    QVERIFY(database.open(QIODevice::WriteOnly)); // an empty file is an empty SQLite database
    database.close();
    TSettings::setValue(QLatin1String(TSettings::Key::DatabaseName), database.fileName());
    QVERIFY(TdtmDBGeral::instance().database().isOpen());
    // The new locale must differ from the system's, or the final check would pass even if the
    // reset did nothing.
    SetUserLocale(QLocale(systemLocale.language() == QLocale::Portuguese ? QLocale::German : QLocale::Portuguese));
    TContext::current().callObserver = [](const QString&, const QStringList&) {};
    SetScreenCursor(crHourGlass);
    QVERIFY(QApplication::overrideCursor());
    QWidget form;
    // Two calls nest, so undoing just one of them would not be enough.
    ActiveShowAvi(&form, saFetching);
    ActiveShowAvi(&form, saFetching);
    QCOMPARE(&TInteraction::current(), &person);

    TContext::current().reset();

    QVERIFY(&TInteraction::current() != &person); // the real dialogs again
    QVERIFY(!TContext::current().callObserver);
    QCOMPARE(ShowAviDepth(), 0);
    QCOMPARE(ScreenCursor(), crDefault);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!ShowAviVisible());
    // The connection must be gone from Qt's registry by name, not merely closed.
    QVERIFY(!QSqlDatabase::contains(QLatin1String(TdtmDBGeral::ConnectionName)));
    QCOMPARE(TSettings::filePath(), defaultSettings);
    QCOMPARE(UserLocale(), systemLocale);
}

QTEST_MAIN(ContextTest)
#include "tst_context.moc"
