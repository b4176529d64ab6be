// A call that waits long, given up by the user: the busy indicator offers Cancelar after a
// second, Esc and a click on it give the call up, the screen stays as it was (list, sort,
// current order, page, filter) with "Consulta cancelada." on the line under the grid, and no
// box comes up. The call is held by pausing the server (SIGSTOP); the key and the click come
// from the X server itself (xdotool), as a user's do, while the screen waits in the call.

#include "BranchPanel.h"
#include "Cli_Pdx47200.h"
#include "Cli_Pdx47201.h"
#include "ClientDataSet.h"
#include "CloseScreen.h"
#include "DeliveryHarness.h"
#include "Field.h"
#include "JoinedThreads.h"
#include "ScriptedInteraction.h"
#include "controls/ButtonFlat.h"
#include "controls/Pagecontrol98.h"
#include "grid/DBGrid.h"
#include "grid/DBSummary.h"
#include "runtime/Showavi.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QMainWindow>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

extern "C" void IniProc();

namespace {

/// While it lives the server is paused, so the screen's next call waits; once the busy
/// indicator offers Cancelar, a thread of its own gives the call up through the X server: Esc,
/// or a click on the button where the screen shows it.
class CancelFromTheDisplay : public QObject {
public:
    enum class How { Escape, Click };

    CancelFromTheDisplay(qint64 serverPid, How how)
        : m_pid(pid_t(serverPid))
        , m_threads([this] { m_giveUp = true; })
    {
        ::kill(m_pid, SIGSTOP);
        qApp->installEventFilter(this);
        m_threads.start([this, how] {
            using namespace std::chrono;
            const auto until = steady_clock::now() + seconds(30);
            while (!m_offered && !m_giveUp && steady_clock::now() < until)
                std::this_thread::sleep_for(milliseconds(10));
            if (!m_offered)
                return;
            const QStringList arguments = how == How::Escape
                ? QStringList{QStringLiteral("key"), QStringLiteral("Escape")}
                : QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(m_x), QString::number(m_y),
                              QStringLiteral("click"), QStringLiteral("1")};
            m_sent = QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
        });
    }
    ~CancelFromTheDisplay() override
    {
        m_threads.join();
        qApp->removeEventFilter(this);
        ::kill(m_pid, SIGCONT);
    }

    bool offered() const { return m_offered; }
    /// Once the key or the click is out: the call may be given up before xdotool has ended.
    bool sent()
    {
        m_threads.join();
        return m_sent;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // On the GUI thread, inside the wait: where the button stands, for the click.
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("btnCancelarShowAvi")) {
            auto* button = static_cast<QWidget*>(watched);
            const QPoint middle = button->mapToGlobal(button->rect().center());
            m_x = middle.x();
            m_y = middle.y();
            m_offered = true;
        }
        return false;
    }

private:
    pid_t m_pid;
    std::atomic<bool> m_offered{false};
    std::atomic<bool> m_sent{false};
    std::atomic<bool> m_giveUp{false};
    std::atomic<int> m_x{0};
    std::atomic<int> m_y{0};
    JoinedThreads m_threads;
};

/// What the screen shows of its order list.
struct ListShown {
    bool active = false;
    int rows = 0;
    QString current;
    QString sortedBy;
    Qt::SortOrder order = Qt::AscendingOrder;
    QWidget* page = nullptr;
    QString filterLine;
    QString countLine;

    static ListShown of(TfrmConsDelivery* screen)
    {
        ListShown shown;
        shown.active = screen->cdsDelivery->Active();
        shown.rows = shown.active ? screen->cdsDelivery->RecordCount() : 0;
        shown.current = shown.active ? screen->cdsDeliveryNRSEQVENDAPV->AsString() : QString();
        shown.sortedBy = screen->cdsDelivery->SortField() ? screen->cdsDelivery->SortField()->FieldName() : QString();
        shown.order = screen->cdsDelivery->SortOrder();
        shown.page = screen->pgcPadrao->ActivePage();
        shown.filterLine = screen->ActiveFilter();
        shown.countLine = screen->dbsPadrao->text();
        return shown;
    }
};

} // namespace

Q_DECLARE_METATYPE(CancelFromTheDisplay::How)

class CallCancelTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cancelledRefreshLeavesTheListAsItWas_data();
    void cancelledRefreshLeavesTheListAsItWas();
    void cancelledBranchLoadLeavesThePanelAsItWas();
    void cancelledDetailRefreshSaysSoOnItsPage();

private:
    TfrmConsDelivery* screen() const { return frmConsDelivery; }
    std::unique_ptr<DeliveryHarness> m_harness;
};

void CallCancelTest::init()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("the key and the click come from the X server (xdotool)");
    m_harness = std::make_unique<DeliveryHarness>();
    QVERIFY2(m_harness->start(), qPrintable(m_harness->error()));
    IniProc();
    m_harness->mainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_harness->mainWindow()));
}

void CallCancelTest::cleanup()
{
    QVERIFY(closeOpenScreen());
    m_harness.reset();
}

void CallCancelTest::cancelledRefreshLeavesTheListAsItWas_data()
{
    QTest::addColumn<CancelFromTheDisplay::How>("how");
    QTest::newRow("Esc") << CancelFromTheDisplay::How::Escape;
    QTest::newRow("a click on Cancelar") << CancelFromTheDisplay::How::Click;
}

void CallCancelTest::cancelledRefreshLeavesTheListAsItWas()
{
    QFETCH(CancelFromTheDisplay::How, how);
    loadBranchInActiveWindow(QStringLiteral("1"));
    // A filter confirmed, a sort by client and an order chosen: what the user had built.
    m_harness->person().onModal = [](QWidget* dialog) {
        auto* filter = static_cast<TfrmFiltConsDelivery*>(dialog);
        filter->chbCancelado->setChecked(false);
        filter->sbtConfirma->click();
    };
    screen()->sbtFiltro->click();
    m_harness->person().onModal = nullptr;
    m_harness->mainWindow()->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), m_harness->mainWindow());
    TDBGrid* grid = screen()->dbgPadrao;
    QHeaderView* header = grid->horizontalHeader();
    const int client = grid->ColumnByField(QStringLiteral("NMRAZSOCCLIE"))->Index();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(client) + 10, header->height() / 2));
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    for (int k = 0; k < 5; ++k)
        QTest::keyClick(grid, Qt::Key_Down);
    const ListShown before = ListShown::of(screen());
    QVERIFY(before.rows > 5);
    QCOMPARE(before.sortedBy, QStringLiteral("NMRAZSOCCLIE"));
    QVERIFY(!before.filterLine.isEmpty());
    const qsizetype callsBefore = m_harness->calls.size();

    {
        CancelFromTheDisplay user(m_harness->serverPid(), how);
        QTest::keyClick(grid, Qt::Key_F5); // returns once the call is given up
        QVERIFY(user.offered());
        QVERIFY(user.sent());
    }
    QCOMPARE(m_harness->calls.size(), callsBefore + 1); // the refresh did go out

    const ListShown after = ListShown::of(screen());
    QVERIFY(after.active);
    QCOMPARE(after.rows, before.rows);
    QCOMPARE(after.current, before.current);
    QCOMPARE(after.sortedBy, before.sortedBy);
    QCOMPARE(after.order, before.order);
    QCOMPARE(after.page, before.page);
    QCOMPARE(after.filterLine, before.filterLine);
    QCOMPARE(after.countLine, before.countLine + QStringLiteral(" — Consulta cancelada."));
    QCOMPARE(m_harness->person().errors, QStringList());
    QCOMPARE(ShowAviDepth(), 0);
    QVERIFY(!ShowAviCancelButton());
    QVERIFY(grid->hasFocus());

    // The server answers again, and the next refresh brings the list with the line's usual text.
    QTest::keyClick(grid, Qt::Key_F5);
    QVERIFY(screen()->cdsDelivery->Active());
    QCOMPARE(screen()->dbsPadrao->text(), screen()->orderCountText(screen()->cdsDelivery));
    QCOMPARE(m_harness->person().errors, QStringList());
}

void CallCancelTest::cancelledBranchLoadLeavesThePanelAsItWas()
{
    // Leaving the branch panel loads the branch; given up, no list stands and no box comes up.
    TfrmConsDelivery* s = screen();
    s->medCdFilial->setFocus();
    QTRY_VERIFY(s->medCdFilial->hasFocus());
    QTest::keyClicks(s->medCdFilial, QStringLiteral("2"));
    {
        CancelFromTheDisplay user(m_harness->serverPid(), CancelFromTheDisplay::How::Escape);
        QTest::keyClick(s->medCdFilial, Qt::Key_Tab);
        QVERIFY(user.offered());
    }
    QVERIFY(!s->cdsDelivery->Active());
    QCOMPARE(s->pgcPadrao->ActivePage(), s->tshPadrao);
    QCOMPARE(s->dbsPadrao->text(), QStringLiteral("Consulta cancelada."));
    QCOMPARE(m_harness->person().errors, QStringList());
    QCOMPARE(ShowAviDepth(), 0);
    // The Esc was the busy indicator's: nothing else took it (the screen is still open).
    QVERIFY(boDeliveryCriado);
}

void CallCancelTest::cancelledDetailRefreshSaysSoOnItsPage()
{
    loadBranchInActiveWindow(QStringLiteral("1"));
    TDBGrid* grid = screen()->dbgPadrao;
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Down);
    const QString current = screen()->cdsDeliveryNRSEQVENDAPV->AsString();
    QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier); // the items page
    QCOMPARE(screen()->pgcPadrao->ActivePage(), screen()->tshItens);
    screen()->dbgItens->setFocus();
    QTRY_VERIFY(screen()->dbgItens->hasFocus());
    {
        CancelFromTheDisplay user(m_harness->serverPid(), CancelFromTheDisplay::How::Escape);
        QTest::keyClick(screen()->dbgItens, Qt::Key_F5);
        QVERIFY(user.offered());
    }
    // The page, the order and the list stay; the page's own line says why its rows are gone.
    QCOMPARE(screen()->pgcPadrao->ActivePage(), screen()->tshItens);
    QCOMPARE(screen()->cdsDeliveryNRSEQVENDAPV->AsString(), current);
    QVERIFY(screen()->cdsDelivery->Active());
    QCOMPARE(screen()->dbsItens->text(), QStringLiteral("Consulta cancelada."));
    QCOMPARE(m_harness->person().errors, QStringList());
    // Asked again, the items come, and the line sums them up as usual.
    QTest::keyClick(screen()->dbgItens, Qt::Key_F5);
    QVERIFY(screen()->cdsItens->Active());
    QVERIFY(screen()->dbsItens->text().startsWith(QStringLiteral("Quantidade total:")));
}

QTEST_MAIN(CallCancelTest)
#include "tst_call_cancel.moc"
