#include "controls/Pagecontrol98.h"

#include "runtime/HandlerBoundary.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTabBar>

TTabSheet::TTabSheet(TPageControl* pageControl, const QString& caption)
    : QWidget(pageControl)
    , m_pageControl(pageControl)
{
    pageControl->addTab(this, caption);
}

QString TTabSheet::Caption() const
{
    return m_pageControl->tabText(m_pageControl->indexOf(const_cast<TTabSheet*>(this)));
}

bool TTabSheet::TabEnabled() const
{
    return m_pageControl->isTabEnabled(m_pageControl->indexOf(const_cast<TTabSheet*>(this)));
}

void TTabSheet::SetTabEnabled(bool enabled)
{
    m_pageControl->setSheetEnabled(this, enabled);
}

TPageControl::TPageControl(QWidget* parent)
    : QTabWidget(parent)
{
    connect(this, &QTabWidget::currentChanged, this, [this] {
        if (!m_fromCode && OnChange)
            Fw::runHandler([this] { OnChange(this); });
    });
    // A click on a tab switches pages right after the press: keep the focus first.
    connect(tabBar(), &QTabBar::tabBarClicked, this, [this] { keepFocusOffThePage(); });
}

void TPageControl::keepFocusOffThePage()
{
    // Qt hands the focus of a control on a page that goes out of view to the next control in
    // the chain, which may lie in a panel whose enter handler then runs; the page control
    // takes it instead, as the suite's page controls do.
    QWidget* focus = QApplication::focusWidget();
    QWidget* page = currentWidget();
    if (focus && page && page->isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
}

void TPageControl::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier)
        keepFocusOffThePage(); // Ctrl+Tab and Ctrl+PgDown switch pages
    QTabWidget::keyPressEvent(event);
}

TTabSheet* TPageControl::ActivePage() const
{
    return qobject_cast<TTabSheet*>(currentWidget());
}

TTabSheet* TPageControl::Page(int index) const
{
    return qobject_cast<TTabSheet*>(widget(index));
}

void TPageControl::SetActivePage(TTabSheet* sheet)
{
    if (sheet != currentWidget())
        keepFocusOffThePage();
    m_fromCode = true;
    setCurrentWidget(sheet);
    m_fromCode = false;
}

void TPageControl::setSheetEnabled(TTabSheet* sheet, bool enabled)
{
    // Qt moves the current tab off a tab it disables; the suite's page stays where it is.
    TTabSheet* active = ActivePage();
    // Qt would hand the focus of a control on a page it disables to the next control in the
    // chain, which may lie in a panel with enter handlers; the page control keeps it instead.
    QWidget* focus = QApplication::focusWidget();
    if (!enabled && focus && sheet->isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
    m_fromCode = true;
    setTabEnabled(indexOf(sheet), enabled);
    if (active && currentWidget() != active)
        setCurrentWidget(active);
    m_fromCode = false;
}
