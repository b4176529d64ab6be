// The filter dialog's period, driven with the keyboard and the calendar as a user does, against
// a real application server: what it sends, what the screen then shows, and what it refuses.

#include "controls/ButtonFlat.h"
#include "ClientDataSet.h"
#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"
#include "CloseScreen.h"
#include "grid/DBGrid.h"
#include "grid/DBSummary.h"
#include "controls/DateEdit.h"
#include "BranchPanel.h"
#include "DeliveryHarness.h"
#include "FilterScreen.h"
#include "Field.h"
#include "controls/MaskEdit.h"
#include "remote/Netconnection.h"
#include "ScriptedInteraction.h"
#include "Settings.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest>

extern "C" void IniProc();

// Each case gets a harness of its own. init opens the screen, the case hands inFilterDialog a
// callback that works the open dialog, and the checks after it read what was recorded in
// m_harness. A QVERIFY or QCOMPARE that fails inside a callback returns from that callback alone:
// the case is marked failed, but the lines after inFilterDialog still run.
class FilterPeriodTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void periodTypedWithTheKeyboardNarrowsTheList();
    void calendarPicksADayWithTheKeyboard();
    void calendarClosedWithEscChangesNothing();
    void quickChoicesFillThePeriod_data();
    void quickChoicesFillThePeriod();
    void badPeriodIsRefusedWhereItWasTyped_data();
    void badPeriodIsRefusedWhereItWasTyped();
    void branchReloadEmptiesThePeriodAndRefreshListsEverything();
    void savedOptionsKeepThePeriod_data();
    void savedOptionsKeepThePeriod();
    void filterLineNamesThePeriod_data();
    void filterLineNamesThePeriod();
    void accessKeysOfTheDialogDoNotClash();

private:
    // Reads the global on each call, so a case has no copy of the pointer to keep in step. It is
    // of use between init and cleanup.
    TfrmConsDelivery* screen() const { return frmConsDelivery; }
    /// A key pressed where the focus is, as the keyboard sends it.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Sends the text one character at a time to whatever has the focus, so the caller waits for
    // the right edit to have it first.
    static void type(const QString& text);

    // Handed to openScreenOnFirstBranch to be filled and released in cleanup, so recorded calls
    // and messages do not pass from one case to the next.
    std::unique_ptr<DeliveryHarness> m_harness;
};

void FilterPeriodTest::init()
{
    openScreenOnFirstBranch(m_harness);
}

void FilterPeriodTest::cleanup()
{
    // The screen is closed while the harness it works with still exists; the harness goes
    // afterwards.
    QVERIFY(closeOpenScreen());
    m_harness.reset();
}


void FilterPeriodTest::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // Looked up for every key, because Alt keys, the calendar and Esc all move the focus between
    // one press and the next.
    QWidget* target = QApplication::focusWidget();
    // Qt gives null when none of the application's windows is active. The failed check leaves
    // press, not the case that called it.
    QVERIFY(target);
    QTest::keyClick(target, key, modifiers);
}

void FilterPeriodTest::type(const QString& text)
{
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClicks(target, text);
}

// Follows one period through each place it has to reach: the edits, the server call, the rows, the
// filter line, Situacao and the next opening.
void FilterPeriodTest::periodTypedWithTheKeyboardNarrowsTheList()
{
    // Counted before any filter is set, as the measure for "fewer rows" further down.
    const int everything = screen()->cdsDelivery->RecordCount();
    const QDate last = QDate::fromString(AppServerProcess::demoDate(), Qt::ISODate);
    // Both ends belong to the period, so six days back makes seven: with a last day of 30/06 the
    // first is 24/06.
    const QDate first = last.addDays(-6);
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        QVERIFY(dialog->dtpInicial->IsEmpty() && dialog->dtpFinal->IsEmpty()); // no period by default
        press(Qt::Key_N, Qt::AltModifier);
        // Waits for the focus to arrive, since digits typed too early would go to the control that
        // had it before.
        QTRY_VERIFY(dialog->dtpInicial->Edit()->hasFocus());
        type(first.toString(QStringLiteral("ddMMyyyy"))); // the slashes are in place already
        press(Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(dialog->dtpFinal->Edit()->hasFocus());
        type(last.toString(QStringLiteral("ddMMyyyy")));
        QCOMPARE(dialog->dtpInicial->Text(), first.toString(QStringLiteral("dd/MM/yyyy")));
        // Enter is pressed with the focus still in the last date edit, so this also covers
        // confirming from there. The dialog must be hidden by the time the key press returns,
        // hence no waiting check after it.
        press(Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
    });
    QCOMPARE(m_harness->person().errors, QStringList());
    // Comparing the whole list also proves that there was one call and no more. The period travels
    // in the seventh and eighth arguments as yyyy-MM-dd, although the edits show dd/MM/yyyy.
    QCOMPARE(m_harness->calls, (QList<RecordedCall>{{"getDelivery", {"0001", "PFC", "", "T", "", "T",
                                                                      first.toString(Qt::ISODate), last.toString(Qt::ISODate), "S"}}}));
    TClientDataSet* orders = screen()->cdsDelivery;
    // An empty result would pass the loop below without checking a single row.
    QVERIFY(orders->RecordCount() > 0);
    QVERIFY(orders->RecordCount() < everything);
    // The field is read through the screen and gives the value of the record being visited. Only
    // its date part is compared, so an order late on the last day still belongs to the period.
    orders->ForEachRecord([&] {
        const QDate day = screen()->cdsDeliveryDTVENDAPV->AsDateTime().date();
        QVERIFY2(day >= first && day <= last, qPrintable(day.toString(Qt::ISODate)));
    });
    QCOMPARE(screen()->ActiveFilter(), QStringLiteral("Filtro: %1 a %2").arg(first.toString("dd/MM/yyyy"), last.toString("dd/MM/yyyy")));
    // Only the count is pinned here; the text after the dash is left open.
    QVERIFY(screen()->dbsPadrao->text().startsWith(QStringLiteral("Pedidos: %1 — ").arg(orders->RecordCount())));
    // The confirmed period is kept in the global Situacao as well as in the dialog's edits.
    QCOMPARE(Situacao.dtInicial, first);
    QCOMPARE(Situacao.dtFinal, last);
    // The next opening, without a branch reload, shows the confirmed period again.
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        QCOMPARE(dialog->dtpInicial->Date(), first);
        QCOMPARE(dialog->dtpFinal->Date(), last);
        press(Qt::Key_Escape);
    });
}

// Opens the calendar in its three ways, Alt+Down, F4 and the button, and checks that a key pressed
// in it does not reach the dialog behind.
void FilterPeriodTest::calendarPicksADayWithTheKeyboard()
{
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        press(Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(dialog->dtpFinal->Edit()->hasFocus());
        type(QStringLiteral("15032026"));
        // Nothing has confirmed the typed day yet; the calendar has to take it from the edit's
        // text.
        press(Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(dialog->dtpFinal->CalendarShown());
        QCalendarWidget* calendar = dialog->dtpFinal->Calendar();
        QCOMPARE(calendar->selectedDate(), QDate(2026, 3, 15)); // it opens on the day typed
        // The calendar may hold the focus itself or pass it to a child view. Either will do,
        // because press sends the arrows to the widget that has it.
        QTRY_VERIFY(calendar->hasFocus() || calendar->isAncestorOf(QApplication::focusWidget()));
        // From 15 March, Left gives the 14th and Up takes seven days off, which is the 7th
        // compared below.
        press(Qt::Key_Left);
        press(Qt::Key_Up); // a week back
        press(Qt::Key_Return);
        QTRY_VERIFY(!dialog->dtpFinal->CalendarShown());
        QCOMPARE(dialog->dtpFinal->Date(), QDate(2026, 3, 7));
        QVERIFY(dialog->isVisible()); // the Enter picked the day, it did not confirm the dialog
        // With the calendar closed the focus has to be back in the edit, or the next Alt key would
        // not start from the dialog.
        QTRY_VERIFY(dialog->dtpFinal->Edit()->hasFocus());
        // F4 opens it too; an empty edit opens on today.
        press(Qt::Key_N, Qt::AltModifier);
        QTRY_VERIFY(dialog->dtpInicial->Edit()->hasFocus());
        press(Qt::Key_F4);
        QTRY_VERIFY(dialog->dtpInicial->CalendarShown());
        QCOMPARE(dialog->dtpInicial->Calendar()->selectedDate(), QDate::currentDate());
        QTRY_VERIFY(dialog->dtpInicial->Calendar()->isAncestorOf(QApplication::focusWidget())
                    || dialog->dtpInicial->Calendar()->hasFocus());
        // Enter without an arrow first takes the day the calendar opened on, so the empty edit is
        // filled with today.
        press(Qt::Key_Return);
        QTRY_VERIFY(!dialog->dtpInicial->CalendarShown());
        QCOMPARE(dialog->dtpInicial->Date(), QDate::currentDate());
        // The calendar's button opens it for the mouse.
        QTest::mouseClick(dialog->dtpFinal->findChild<QWidget*>(QStringLiteral("calendarButton")), Qt::LeftButton);
        QTRY_VERIFY(dialog->dtpFinal->CalendarShown());
        // This Esc belongs to the calendar and the next one to the dialog. The wait between them
        // keeps the second from being sent while the calendar is still up.
        press(Qt::Key_Escape);
        QTRY_VERIFY(!dialog->dtpFinal->CalendarShown());
        press(Qt::Key_Escape);
    });
    // Days were picked but never confirmed, so nothing may have been sent.
    QCOMPARE(m_harness->calls.size(), 0);
}

// Moves the selection before leaving, so that a calendar which wrote its day back on Esc would be
// caught.
void FilterPeriodTest::calendarClosedWithEscChangesNothing()
{
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        press(Qt::Key_N, Qt::AltModifier);
        QTRY_VERIFY(dialog->dtpInicial->Edit()->hasFocus());
        type(QStringLiteral("01062026"));
        press(Qt::Key_F4);
        QTRY_VERIFY(dialog->dtpInicial->CalendarShown());
        QTRY_VERIFY(dialog->dtpInicial->Calendar()->isAncestorOf(QApplication::focusWidget())
                    || dialog->dtpInicial->Calendar()->hasFocus());
        // Selects 2 June in the calendar; the edit must still read 1 June once Esc has closed it.
        press(Qt::Key_Right);
        press(Qt::Key_Escape);
        QTRY_VERIFY(!dialog->dtpInicial->CalendarShown());
        QCOMPARE(dialog->dtpInicial->Date(), QDate(2026, 6, 1));
        QVERIFY(dialog->isVisible()); // Esc closed the calendar, not the dialog
        // The second Esc goes to the focused widget, so the focus must have left the calendar for
        // that key to close the dialog.
        QTRY_VERIFY(dialog->dtpInicial->Edit()->hasFocus());
        press(Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
    });
}

// Each row pairs an access key with the period its button must fill in. On 15 June 2026, Alt+7
// would give 09/06 to 15/06 and Alt+E 01/06 to 15/06.
void FilterPeriodTest::quickChoicesFillThePeriod_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    // Read once, so that the rows agree on the day.
    const QDate today = QDate::currentDate();
    QTest::newRow("Hoje") << int(Qt::Key_H) << today << today;
    QTest::newRow("Últimos 7 dias") << int(Qt::Key_7) << today.addDays(-6) << today;
    QTest::newRow("Este mês") << int(Qt::Key_E) << QDate(today.year(), today.month(), 1) << today;
    // A null QDate stands for an empty edit, so this row expects both ends cleared.
    QTest::newRow("Limpar") << int(Qt::Key_M) << QDate() << QDate();
}

void FilterPeriodTest::quickChoicesFillThePeriod()
{
    QFETCH(int, key);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        // Old days that no row expects: a button that did nothing would fail, and the clearing one
        // has something to clear.
        dialog->dtpInicial->SetDate(QDate(2020, 1, 1));
        dialog->dtpFinal->SetDate(QDate(2020, 1, 2));
        press(Qt::Key(key), Qt::AltModifier);
        // An access key presses its button as a click does, shown pressed for a moment first.
        QTRY_COMPARE(dialog->dtpInicial->Date(), from);
        // Compared without waiting, so the button has to have set both ends by the time the first
        // one shows its new day.
        QCOMPARE(dialog->dtpFinal->Date(), to);
        press(Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
    });
    QCOMPARE(m_harness->person().errors, QStringList());
    // A null QDate formats as an empty string, so after clearing, the two period arguments are the
    // same as with no period at all.
    const QStringList sent{"0001", "PFC", "", "T", "", "T", from.toString(Qt::ISODate), to.toString(Qt::ISODate), "S"};
    QCOMPARE(m_harness->calls, (QList<RecordedCall>{{"getDelivery", sent}}));
    // Everything else is on its defaults, so the period alone decides whether the filter line
    // shows.
    QCOMPARE(screen()->lblFiltroAtivo->isVisible(), from.isValid());
}

// The digits go in as typed, and the last column is the object name of the edit that must get the
// focus back. 1206 stops before the year, 31 February does not exist and 2025 has no 29 February.
// In the last row both days are valid but 30/06 comes after 01/06, and the first edit is the one
// blamed.
void FilterPeriodTest::badPeriodIsRefusedWhereItWasTyped_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("first day half typed") << "1206" << "" << "Data inicial inválida: informe o dia como dd/mm/aaaa." << "dtpInicial";
    QTest::newRow("no such day") << "" << "31022026" << "Data final inválida: informe o dia como dd/mm/aaaa." << "dtpFinal";
    QTest::newRow("not a leap year") << "29022025" << "" << "Data inicial inválida: informe o dia como dd/mm/aaaa." << "dtpInicial";
    QTest::newRow("first after last") << "30062026" << "01062026" << "A data inicial é posterior à data final." << "dtpInicial";
}

void FilterPeriodTest::badPeriodIsRefusedWhereItWasTyped()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // A copy, not a reference, so that it keeps the values from before the refused confirm.
    const TSituacao before = Situacao;
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        press(Qt::Key_N, Qt::AltModifier);
        type(from);
        press(Qt::Key_F, Qt::AltModifier);
        type(to);
        press(Qt::Key_Return);
        // The list must hold this one message, so a second complaint about the other edit would
        // fail too.
        QCOMPARE(m_harness->person().errors, QStringList{message});
        QVERIFY(dialog->isVisible());
        // Found by object name, so one body serves the rows that blame either edit.
        TDateEdit* expected = dialog->findChild<TDateEdit*>(focus);
        QVERIFY(expected);
        QTRY_VERIFY(expected->Edit()->hasFocus());
        // The refusal left the dialog open, so it has to be left explicitly.
        press(Qt::Key_Escape);
    });
    // The period is checked before anything is sent: a refused one costs no server call and leaves
    // the stored period as it was.
    QCOMPARE(m_harness->calls.size(), 0);
    QCOMPARE(Situacao.dtInicial, before.dtInicial);
    QCOMPARE(Situacao.dtFinal, before.dtFinal);
}

// Tells two things apart that both bring back the full list: a refresh, after which the dialog
// still holds the confirmed period, and a branch reload, which empties it.
void FilterPeriodTest::branchReloadEmptiesThePeriodAndRefreshListsEverything()
{
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        press(Qt::Key_H, Qt::AltModifier);
        QTRY_VERIFY(!dialog->dtpInicial->IsEmpty());
        press(Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
    });
    QVERIFY(screen()->lblFiltroAtivo->isVisible());
    // Drops the confirm's own call, so that the comparison after F5 sees the refresh alone.
    m_harness->takeCalls();
    // The refresh command lists the branch's whole history, as it always did.
    m_harness->mainWindow()->activateWindow();
    // The key is sent to the focused widget, and the grid can only get the focus once its window
    // is the active one.
    QTRY_COMPARE(QApplication::activeWindow(), m_harness->mainWindow());
    screen()->dbgPadrao->setFocus();
    QTRY_VERIFY(screen()->dbgPadrao->hasFocus());
    press(Qt::Key_F5);
    QCOMPARE(m_harness->calls, (QList<RecordedCall>{{"getDelivery", {"0001", "PFC", "", "T", "", "T", "", "", "S"}}}));
    // The rows are no longer narrowed, so the line must not go on naming a period.
    QVERIFY(!screen()->lblFiltroAtivo->isVisible());
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        QCOMPARE(dialog->dtpInicial->Date(), QDate::currentDate()); // still the confirmed one
        press(Qt::Key_Escape);
    });
    // A new branch list: the dialog opens on its defaults, without a period.
    loadBranchInActiveWindow(QStringLiteral("0002"));
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        QVERIFY(dialog->dtpInicial->IsEmpty());
        QVERIFY(dialog->dtpFinal->IsEmpty());
        press(Qt::Key_Escape);
    });
}

// The two rows take the two ways a period is stored: under the name of a quick choice, or as the
// days themselves.
void FilterPeriodTest::savedOptionsKeepThePeriod_data()
{
    QTest::addColumn<bool>("quickChoice");
    QTest::newRow("a quick choice") << true;
    QTest::newRow("days of one's own") << false;
}

// Saves the options, clears the edits and loads them back, then looks at the stored lines as well
// as at the dialog.
void FilterPeriodTest::savedOptionsKeepThePeriod()
{
    QFETCH(bool, quickChoice);
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        if (quickChoice) {
            press(Qt::Key_7, Qt::AltModifier);
            QTRY_VERIFY(!dialog->dtpInicial->IsEmpty());
        } else {
            dialog->dtpInicial->SetDate(QDate(2026, 6, 1));
            // Leaves the end open, to prove that an empty edit also comes back empty.
            dialog->dtpFinal->SetDate(QDate());
        }
        dialog->btfSaveOpc->click();
        dialog->btfSaveOpc->click(); // twice: the second save finds the first one's entries
        // Without clearing first, the values still in the edits would pass the checks even if
        // loading did nothing.
        press(Qt::Key_M, Qt::AltModifier);
        QTRY_VERIFY(dialog->dtpInicial->IsEmpty());
        dialog->btfLoadOpc->click();
        if (quickChoice) {
            // Saved and loaded on the same day, so the name gives the same seven days, both ends
            // included.
            QCOMPARE(dialog->dtpInicial->Date(), QDate::currentDate().addDays(-6));
            QCOMPARE(dialog->dtpFinal->Date(), QDate::currentDate());
        } else {
            QCOMPARE(dialog->dtpInicial->Date(), QDate(2026, 6, 1));
            QVERIFY(dialog->dtpFinal->IsEmpty());
        }
        press(Qt::Key_Escape);
    });
    const QStringList lines = TSettings::filterOptions(QStringLiteral("frmFiltConsDelivery"));
    // "Últimos 7 dias" is kept by name, so that it means the last seven days of the day it is loaded.
    QCOMPARE(lines.contains(QStringLiteral("Periodo=Ultimos7")), quickChoice);
    // The counterpart of the line above: a period is stored by name or by date, and each row also
    // proves that the other form is absent.
    QCOMPARE(lines.contains(QStringLiteral("dtInicial=2026-06-01")), !quickChoice);
}

// Equal ends shorten to one day, and an open end changes the wording to "desde" or "até".
// Situations are named only when not all of them are ticked, so the first three rows show none.
void FilterPeriodTest::filterLineNamesThePeriod_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<bool>("pendingToo");
    QTest::addColumn<QString>("line");
    QTest::newRow("one day") << QDate(2026, 6, 30) << QDate(2026, 6, 30) << true << "Filtro: 30/06/2026";
    QTest::newRow("from a day on") << QDate(2026, 6, 1) << QDate() << true << "Filtro: desde 01/06/2026";
    QTest::newRow("up to a day") << QDate() << QDate(2026, 6, 1) << true << "Filtro: até 01/06/2026";
    QTest::newRow("with situations") << QDate(2026, 6, 1) << QDate(2026, 6, 30) << false
                                     << "Filtro: 01/06/2026 a 30/06/2026; Concluído, Cancelado";
}

void FilterPeriodTest::filterLineNamesThePeriod()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(bool, pendingToo);
    QFETCH(QString, line);
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        dialog->dtpInicial->SetDate(from);
        dialog->dtpFinal->SetDate(to);
        // The other two boxes keep their default tick, which is why the last row names Concluído
        // and Cancelado.
        dialog->chbPendente->setChecked(pendingToo);
        dialog->sbtConfirma->click();
        QVERIFY(!dialog->isVisible());
    });
    QCOMPARE(m_harness->person().errors, QStringList());
    QCOMPARE(screen()->ActiveFilter(), line);
    // At the screen's size the line and the count by situation take one line each.
    QLabel* filterLine = screen()->lblFiltroAtivo;
    // Geometry settles only once the event loop has run the layout, so this check waits; the two
    // after it rely on that.
    QTRY_VERIFY(!filterLine->geometry().intersects(screen()->dbsPadrao->geometry()));
    // Text that wrapped would need at least two line spacings, so a height below that means a
    // single line.
    QVERIFY2(filterLine->height() < 2 * filterLine->fontMetrics().lineSpacing(),
             qPrintable(QStringLiteral("%1 px high, %2 wide").arg(filterLine->height()).arg(filterLine->width())));
    // Narrower than its size hint, the summary would have its text cut.
    QVERIFY(screen()->dbsPadrao->width() >= screen()->dbsPadrao->sizeHint().width());
    // The day sent for an open end is empty.
    QCOMPARE(m_harness->calls.value(0).arguments.mid(6, 2),
             (QStringList{from.toString(Qt::ISODate), to.toString(Qt::ISODate)}));
}

// Gathers the access key of each button, label and group title in the dialog and fails when two
// captions claim the same letter, naming both owners.
void FilterPeriodTest::accessKeysOfTheDialogDoNotClash()
{
    inFilterDialog(*m_harness, [&](TfrmFiltConsDelivery* dialog) {
        QMap<QChar, QString> keys;
        const auto note = [&](const QString& caption, const QString& owner) {
            const int amp = caption.indexOf(QLatin1Char('&'));
            // A caption with no ampersand, or with one as its last character, has no key to note.
            if (amp < 0 || amp + 1 >= caption.size())
                return;
            // Lower-cased because Alt keys ignore case: "&Nome" and "fi&nal" would both claim n.
            const QChar key = caption.at(amp + 1).toLower();
            // On a clash this leaves note before the insert, so the first owner stays and the
            // remaining captions are still looked at.
            QVERIFY2(!keys.contains(key), qPrintable(QStringLiteral("%1 and %2 share %3").arg(keys.value(key), owner, key)));
            keys.insert(key, owner);
        };
        // findChildren goes down through all levels, so buttons inside the group boxes are
        // included.
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            note(button->text(), button->objectName());
        for (QLabel* label : dialog->findChildren<QLabel*>())
            note(label->text(), label->objectName());
        for (QGroupBox* group : dialog->findChildren<QGroupBox*>())
            note(group->title(), group->objectName());
        // Guards against passing with nothing compared, as would happen if the captions had lost
        // their ampersands.
        QVERIFY(keys.size() >= 6);
        press(Qt::Key_Escape);
    });
}

// Supplies main with a QApplication and runs the private slots in the order they are declared. The
// moc include below is needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(FilterPeriodTest)
#include "tst_filter_period.moc"
