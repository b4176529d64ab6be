// The handler boundary: nothing a handler throws crosses a Qt frame; failures reach the person once.

#include "controls/BtnPesquisa.h"
#include "controls/ButtonFlat.h"
#include "ClientDataSet.h"
#include "DataSource.h"
#include "Errors.h"
#include "runtime/HandlerBoundary.h"
#include "controls/Newmenus.h"
#include "ScriptedInteraction.h"

#include <QMenu>
#include <QAction>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <stdexcept>

// Checks that an exception thrown in an event handler ends at the framework's boundary and reaches
// the person as one message, or as none for an abort. The first tests call Fw::runHandler()
// directly or connect Qt signals through Fw::guarded(); the rest click real buttons and menu items
// whose handlers throw. A ScriptedInteraction in scope collects the error texts for comparison.
// The metatype declaration lets handlers travel as a column of test data.
Q_DECLARE_METATYPE(std::function<void()>)

namespace {

/// A person whose error box itself fails.
class FailingBox : public ScriptedInteraction {
public:
    void showError(QWidget* parent, const QString& text) override
    {
        // Recorded before the throw, so a test can still see that the message was attempted.
        ScriptedInteraction::showError(parent, text);
        throw std::runtime_error("the box failed");
    }
};

} // namespace

class TestHandlerBoundary : public QObject {
    Q_OBJECT

private slots:
    void failureIsReportedByKind_data();
    void failureIsReportedByKind();
    void failingErrorBoxDoesNotEscape();
    void guardedCallableRunsInsideBoundary();
    void guardedSlotTakesTheSignalsArgumentOrNone();

    void buttonClickThatThrowsStopsAtBoundary();
    void disabledButtonClickRunsNothing();
    void menuItemThatThrowsStopsAtBoundary();
    void lookupButtonThatThrowsStopsAtBoundary_data();
    void lookupButtonThatThrowsStopsAtBoundary();
};

// Each row pairs a handler with the result expected from runHandler() and the messages expected on
// screen. The result is true only for the handler that reaches its end.
void TestHandlerBoundary::failureIsReportedByKind_data()
{
    QTest::addColumn<std::function<void()>>("handler");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("runs to its end") << std::function<void()>([] {}) << true << QStringList{};
    // An abort shows nothing, yet still counts as not completed, so a caller can tell it from
    // success.
    QTest::newRow("abort is silent") << std::function<void()>([] { throw EAbort(); }) << false << QStringList{};
    QTest::newRow("framework error shows its message")
        << std::function<void()>([] { throw EFrameworkError(QStringLiteral("Filial não cadastrada.")); }) << false
        << QStringList{QStringLiteral("Filial não cadastrada.")};
    QTest::newRow("standard exception shows what()")
        << std::function<void()>([] { throw std::runtime_error("disco cheio"); }) << false
        << QStringList{QStringLiteral("disco cheio")};
    // std::bad_alloc is also a std::exception, so it has to be told apart before the general case,
    // or its what() text would be shown.
    QTest::newRow("memory exhausted says so") << std::function<void()>([] { throw std::bad_alloc(); }) << false
                                              << QStringList{QStringLiteral("Memória insuficiente para concluir a operação; os dados na tela ficaram como estavam.")};
    // An int has no message and no exception base class, so only a catch-all can stop it and the
    // text is a fixed one.
    QTest::newRow("unknown exception") << std::function<void()>([] { throw 42; }) << false
                                       << QStringList{QStringLiteral("Erro inesperado.")};
}

void TestHandlerBoundary::failureIsReportedByKind()
{
    QFETCH(std::function<void()>, handler);
    QFETCH(bool, completed);
    QFETCH(QStringList, errors);

    ScriptedInteraction person;
    QCOMPARE(Fw::runHandler(handler), completed);
    QCOMPARE(person.errors, errors);
}

// The reporting itself throws here. That second exception must stay inside too, with the result
// still false and a single attempt to show the message.
void TestHandlerBoundary::failingErrorBoxDoesNotEscape()
{
    FailingBox person;
    QVERIFY(!Fw::runHandler([] { throw EFrameworkError(QStringLiteral("falha")); }));
    QCOMPARE(person.errors, QStringList{QStringLiteral("falha")});
}

void TestHandlerBoundary::guardedCallableRunsInsideBoundary()
{
    ScriptedInteraction person;
    int received = 0;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, Fw::guarded([&] {
                // Counted before the throw, so the wait below can see that the slot ran.
                ++received;
                throw EFrameworkError(QStringLiteral("falha no temporizador"));
            }));
    // The timer is single-shot, so one call and one message are expected. The exception must not
    // pass through Qt's signal delivery.
    timer.start(0);
    QTRY_COMPARE(received, 1);
    QCOMPARE(person.errors, QStringList{QStringLiteral("falha no temporizador")});
}

// A guarded callable may take the signal's argument or leave it out, and both forms are connected
// to the same signal.
void TestHandlerBoundary::guardedSlotTakesTheSignalsArgumentOrNone()
{
    ScriptedInteraction person;
    QAction action(nullptr);
    action.setCheckable(true);
    QList<bool> checked;
    int withoutArgument = 0;
    connect(&action, &QAction::toggled, this, Fw::guarded([&](bool on) { checked.append(on); }));
    connect(&action, &QAction::toggled, this, Fw::guarded([&] { ++withoutArgument; }));
    action.toggle();
    action.toggle();
    // The action starts unchecked, so two toggles give true and then false. The callable without
    // an argument runs for both as well.
    QCOMPARE(checked, (QList<bool>{true, false}));
    QCOMPARE(withoutArgument, 2);
    QCOMPARE(person.errors, QStringList());
}

void TestHandlerBoundary::buttonClickThatThrowsStopsAtBoundary()
{
    ScriptedInteraction person;
    QWidget window;
    auto* button = new TButtonFlat(&window, QStringLiteral("Filtrar"));
    button->resize(40, 24);
    bool after = false;
    button->OnClick = [&](QObject* sender) {
        QCOMPARE(sender, button);
        throw EFrameworkError(QStringLiteral("Filial deve ser informada."));
        // Stays unset because the throw leaves the handler at once: the boundary stops the failure
        // but does not resume the handler.
        after = true;
    };
    window.show();
    // The simulated mouse click needs a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(person.errors, QStringList{QStringLiteral("Filial deve ser informada.")});
    QVERIFY(!after);

    // A click from code must pass through the same boundary as the mouse, adding the second
    // message.
    button->Click();
    QCOMPARE(person.errors.size(), 2);
}

// Neither a mouse click nor Click() may run the handler of a disabled button.
void TestHandlerBoundary::disabledButtonClickRunsNothing()
{
    QWidget window;
    auto* button = new TButtonFlat(&window);
    button->resize(40, 24);
    int clicks = 0;
    button->OnClick = [&](QObject*) { ++clicks; };
    button->setEnabled(false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(button, Qt::LeftButton);
    button->Click();
    QCOMPARE(clicks, 0);
    // Enabled again to show that the handler was connected all along, so the zero above came from
    // the disabled state.
    button->setEnabled(true);
    button->Click();
    QCOMPARE(clicks, 1);
}

void TestHandlerBoundary::menuItemThatThrowsStopsAtBoundary()
{
    ScriptedInteraction person;
    QMenu menu;
    auto* item = new TMenuItem(QStringLiteral("mnuFiltro"), QStringLiteral("&Filtro"), &menu);
    menu.addAction(item);
    item->OnClick = [](QObject*) { throw std::runtime_error("falha no menu"); };
    // Two ways in, Qt's own trigger and the framework's Click(), and each must report once.
    item->trigger();
    item->Click();
    QCOMPARE(person.errors, (QStringList{QStringLiteral("falha no menu"), QStringLiteral("falha no menu")}));

    // Click() on a disabled item must not run the handler, so the count stays at two.
    item->setEnabled(false);
    item->Click();
    QCOMPARE(person.errors.size(), 2);
}

// The button runs OnClick in one mode and, when it has a DataSource, a look-up that calls
// OnBeforePesq first. The failure must be caught in both.
void TestHandlerBoundary::lookupButtonThatThrowsStopsAtBoundary_data()
{
    QTest::addColumn<bool>("lookupMode");
    QTest::newRow("click mode") << false;
    QTest::newRow("look-up mode, before handler") << true;
}

void TestHandlerBoundary::lookupButtonThatThrowsStopsAtBoundary()
{
    QFETCH(bool, lookupMode);

    ScriptedInteraction person;
    QWidget window;
    auto* button = new TBtnPesquisa(&window);
    button->resize(24, 24);
    TClientDataSet cds;
    TDataSource dts;
    dts.SetDataSet(&cds);
    if (lookupMode) {
        button->DataSource = &dts;
        button->OnBeforePesq = [](QObject*, bool&) { throw EFrameworkError(QStringLiteral("falha antes da pesquisa")); };
    } else {
        button->OnClick = [](QObject*) { throw EFrameworkError(QStringLiteral("falha antes da pesquisa")); };
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(person.errors, QStringList{QStringLiteral("falha antes da pesquisa")});
    // In look-up mode the throw comes before the search proper, so no row picker may appear and
    // the data set must stay closed.
    QVERIFY(person.pickRowTitles.isEmpty());
    QVERIFY(!cds.Active());
}

QTEST_MAIN(TestHandlerBoundary)
#include "tst_handlerboundary.moc"
