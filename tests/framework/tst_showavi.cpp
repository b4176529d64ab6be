// The busy indicator: nested shows and hides, shown at once, a text per kind, and the offer to
// cancel a wait that lasts, with every other input kept from the windows under it.

#include "runtime/Showavi.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QWidget>
#include <QtTest>

class TestShowAvi : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void visibleRightAfterShow();
    void nestedShowsNeedEveryHide();
    void hideWhileHiddenDoesNothing();
    void kindsShowDifferentTexts();
    void waitCursorFollowsIndicator();
    void survivesItsFormBeingDestroyed();
    void drawnOnTopInsideTheFormLeavingItsFocus();
    void cancelIsOfferedOnceTheWaitLasts();
    void userCancelsFromTheBox_data();
    void userCancelsFromTheBox();
    void otherInputNeverReachesTheWindowsUnderTheBox();

private:
    QWidget* m_form = nullptr;
};

void TestShowAvi::init()
{
    m_form = new QWidget;
    m_form->resize(400, 300);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
}

void TestShowAvi::cleanup()
{
    while (ShowAviDepth() > 0)
        DeactiveShowAvi();
    delete m_form;
    m_form = nullptr;
}

void TestShowAvi::visibleRightAfterShow()
{
    // The work it covers blocks the event loop next: no event may be needed to show it.
    ActiveShowAvi(m_form, saFetching);
    QVERIFY(ShowAviVisible());
    DeactiveShowAvi();
    QVERIFY(!ShowAviVisible());
}

void TestShowAvi::nestedShowsNeedEveryHide()
{
    ActiveShowAvi(m_form, saFetching);
    ActiveShowAvi(m_form, saFetching);
    QCOMPARE(ShowAviDepth(), 2);
    DeactiveShowAvi();
    QVERIFY(ShowAviVisible());
    DeactiveShowAvi();
    QVERIFY(!ShowAviVisible());
    QCOMPARE(ShowAviDepth(), 0);
}

void TestShowAvi::hideWhileHiddenDoesNothing()
{
    DeactiveShowAvi();
    DeactiveShowAvi();
    QCOMPARE(ShowAviDepth(), 0);
    QVERIFY(!ShowAviVisible());

    // An extra hide earlier does not swallow the hide of a later show.
    ActiveShowAvi(m_form, saFetching);
    QVERIFY(ShowAviVisible());
    DeactiveShowAvi();
    QVERIFY(!ShowAviVisible());

    // The nested pair, then the outer call's own hide and a failure path's hide.
    ActiveShowAvi(m_form, saFetching);
    ActiveShowAvi(m_form, saFetching);
    DeactiveShowAvi();
    DeactiveShowAvi();
    DeactiveShowAvi();
    QVERIFY(!ShowAviVisible());
    ActiveShowAvi(m_form, saConnecting);
    QVERIFY(ShowAviVisible());
}

void TestShowAvi::kindsShowDifferentTexts()
{
    ActiveShowAvi(m_form, saConnecting);
    const QString connecting = ShowAviText();
    DeactiveShowAvi();
    ActiveShowAvi(m_form, saFetching);
    const QString fetching = ShowAviText();
    DeactiveShowAvi();

    QVERIFY(!connecting.isEmpty());
    QVERIFY(!fetching.isEmpty());
    QVERIFY(connecting != fetching);
}

void TestShowAvi::waitCursorFollowsIndicator()
{
    QVERIFY(!QApplication::overrideCursor());
    ActiveShowAvi(m_form, saFetching);
    ActiveShowAvi(m_form, saFetching);
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    DeactiveShowAvi();
    DeactiveShowAvi();
    DeactiveShowAvi();
    QVERIFY(!QApplication::overrideCursor());
}

void TestShowAvi::survivesItsFormBeingDestroyed()
{
    ActiveShowAvi(m_form, saFetching);
    DeactiveShowAvi();
    delete m_form;
    m_form = new QWidget;
    m_form->show();
    ActiveShowAvi(m_form, saFetching);
    QVERIFY(ShowAviVisible());
    DeactiveShowAvi();
    QVERIFY(!ShowAviVisible());
}

void TestShowAvi::drawnOnTopInsideTheFormLeavingItsFocus()
{
    // Drawn into the form's own window, which is already on screen, above what the form shows,
    // and with the focus left where the user had it.
    auto* edit = new QLineEdit(m_form);
    edit->setGeometry(m_form->rect());
    edit->show();
    m_form->activateWindow();
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());

    ActiveShowAvi(m_form, saFetching);
    ActiveShowAvi(m_form, saFetching);
    QWidget* box = m_form->childAt(m_form->rect().center());
    QVERIFY(box);
    QVERIFY(box != edit);
    QVERIFY(!box->isWindow());
    QVERIFY(m_form->rect().contains(box->geometry()));
    QVERIFY(edit->hasFocus());
    DeactiveShowAvi();
    DeactiveShowAvi();
    QCOMPARE(m_form->childAt(m_form->rect().center()), static_cast<QWidget*>(edit));
    QVERIFY(edit->hasFocus());

    // A show for another form draws over that one.
    QWidget other;
    other.resize(300, 200);
    other.show();
    ActiveShowAvi(&other, saConnecting);
    QVERIFY(ShowAviVisible());
    QVERIFY(other.childAt(other.rect().center()) != nullptr);
    QCOMPARE(m_form->childAt(m_form->rect().center()), static_cast<QWidget*>(edit));
    DeactiveShowAvi();
}

void TestShowAvi::cancelIsOfferedOnceTheWaitLasts()
{
    ActiveShowAvi(m_form, saFetching);
    auto* box = m_form->findChild<QLabel*>(QStringLiteral("ShowAvi"));
    QVERIFY(box);
    const QRect plain = box->geometry();
    QVERIFY(ShowAviKeepWaiting(ShowAviOfferAfterMs - 1));
    QVERIFY(!ShowAviCancelButton());
    QCOMPARE(box->geometry(), plain);

    QVERIFY(ShowAviKeepWaiting(ShowAviOfferAfterMs + 1));
    QWidget* button = ShowAviCancelButton();
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QCOMPARE(qobject_cast<QPushButton*>(button)->text(), QStringLiteral("&Cancelar"));
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    // The box grows at its bottom by the button's row; its text stays where it was read.
    QCOMPARE(box->geometry().topLeft(), plain.topLeft());
    QVERIFY(box->height() > plain.height());
    QVERIFY(box->rect().contains(button->geometry()));
    QVERIFY(m_form->rect().contains(box->geometry()));
    QCOMPARE(ShowAviText(), QStringLiteral("Aguarde, consultando dados..."));

    // The wait is over: the offer goes, the box is as it was, and the next wait starts afresh.
    ShowAviWaitOver();
    QVERIFY(!ShowAviCancelButton());
    QCOMPARE(box->geometry(), plain);
    QVERIFY(ShowAviVisible());
    QVERIFY(ShowAviKeepWaiting(10));
    QVERIFY(!ShowAviCancelButton());
    DeactiveShowAvi();
}

void TestShowAvi::userCancelsFromTheBox_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << QStringLiteral("esc");
    QTest::newRow("Alt+C, the button's access key") << QStringLiteral("alt+c");
    QTest::newRow("a click on Cancelar") << QStringLiteral("click");
}

void TestShowAvi::userCancelsFromTheBox()
{
    QFETCH(QString, how);
    auto* edit = new QLineEdit(m_form);
    edit->setGeometry(10, 10, 200, 24);
    edit->show();
    m_form->activateWindow();
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());

    ActiveShowAvi(m_form, saFetching);
    QVERIFY(ShowAviKeepWaiting(ShowAviOfferAfterMs + 1));
    QWidget* button = ShowAviCancelButton();
    QVERIFY(button);
    if (how == QLatin1String("esc"))
        QTest::keyClick(edit, Qt::Key_Escape);
    else if (how == QLatin1String("alt+c"))
        QTest::keyClick(edit, Qt::Key_C, Qt::AltModifier);
    else // where a real click arrives: at the window, at the button's place
        QTest::mouseClick(m_form->windowHandle(), Qt::LeftButton, {}, button->mapTo(m_form, button->rect().center()));
    QVERIFY(!ShowAviKeepWaiting(ShowAviOfferAfterMs + 50));
    QVERIFY(!ShowAviKeepWaiting(ShowAviOfferAfterMs + 100)); // given up stays given up
    // Neither the key nor the click went anywhere else, and the focus stayed.
    QCOMPARE(edit->text(), QString());
    QVERIFY(edit->hasFocus());
    ShowAviWaitOver();
    // The next wait under the same indicator is not given up by this one's cancel.
    QVERIFY(ShowAviKeepWaiting(ShowAviOfferAfterMs + 1));
    ShowAviWaitOver();
    DeactiveShowAvi();
    QVERIFY(!ShowAviCancelButton());
}

void TestShowAvi::otherInputNeverReachesTheWindowsUnderTheBox()
{
    auto* edit = new QLineEdit(m_form);
    edit->setGeometry(10, 10, 200, 24);
    edit->show();
    auto* other = new QPushButton(QStringLiteral("Outro"), m_form);
    other->setGeometry(10, 250, 100, 30);
    other->show();
    int clicked = 0;
    connect(other, &QPushButton::clicked, this, [&] { ++clicked; });
    int shortcuts = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), m_form);
    connect(shortcut, &QShortcut::activated, this, [&] { ++shortcuts; });
    m_form->activateWindow();
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());

    ActiveShowAvi(m_form, saFetching);
    QVERIFY(ShowAviKeepWaiting(ShowAviOfferAfterMs + 1));
    // A timer due now does not fire inside the wait: it would start other work in its middle.
    bool fired = false;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [&] { fired = true; });
    timer.start(1);
    QTest::keyClicks(edit, QStringLiteral("abc"));
    QTest::keyClick(edit, Qt::Key_L, Qt::ControlModifier);
    QTest::mouseClick(m_form->windowHandle(), Qt::LeftButton, {}, other->geometry().center());
    QTest::mouseClick(m_form->windowHandle(), Qt::LeftButton, {}, edit->geometry().center() + QPoint(0, 100));
    QTest::qSleep(50); // the timer is due, and the wait handles events again
    QVERIFY(ShowAviKeepWaiting(ShowAviOfferAfterMs + 100));
    QCOMPARE(edit->text(), QString());
    QCOMPARE(clicked, 0);
    QCOMPARE(shortcuts, 0);
    QVERIFY(edit->hasFocus());
    QVERIFY(!fired);

    ShowAviWaitOver();
    DeactiveShowAvi();
    // Once the wait is over everything answers again.
    QTRY_VERIFY(fired);
    QTest::keyClicks(edit, QStringLiteral("abc"));
    QCOMPARE(edit->text(), QStringLiteral("abc"));
    QTest::mouseClick(m_form->windowHandle(), Qt::LeftButton, {}, other->geometry().center());
    QCOMPARE(clicked, 1);
}

QTEST_MAIN(TestShowAvi)
#include "tst_showavi.moc"
