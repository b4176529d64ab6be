// The busy indicator: nested shows and hides, shown at once, a text per kind.

#include "runtime/Showavi.h"

#include <QApplication>
#include <QLineEdit>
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

QTEST_MAIN(TestShowAvi)
#include "tst_showavi.moc"
