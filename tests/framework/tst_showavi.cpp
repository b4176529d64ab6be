// The busy indicator: nested shows and hides, shown at once, a text per kind.

#include "Showavi.h"

#include <QApplication>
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

QTEST_MAIN(TestShowAvi)
#include "tst_showavi.moc"
