#include "controls/Pagecontrol98.h"

#include "runtime/HandlerBoundary.h"
#include "runtime/PageKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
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

namespace {

/// The page keys switch the pages of the page control that holds the focus, whichever of its
/// controls has it. An MDI area takes Ctrl+Tab for its windows from the whole application
/// before any control sees it; this filter, kept in front of it, hands the keys to the page
/// control first.
class PageTabKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!Fw::isPageKey(key))
            return false;
        for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
            if (auto* pages = qobject_cast<TPageControl*>(w)) {
                pages->SwitchPageByKey(key);
                return true;
            }
            if (w->isWindow())
                break;
        }
        return false;
    }
};

} // namespace

void TPageControl::showEvent(QShowEvent* event)
{
    QTabWidget::showEvent(event);
    // Installed again, the filter goes in front of those installed since (an MDI area's).
    static QPointer<PageTabKeys> filter;
    if (!filter)
        filter = new PageTabKeys(qApp);
    qApp->installEventFilter(filter);
}

void TPageControl::keyPressEvent(QKeyEvent* event)
{
    // Only the keys that switch pages; a bare Ctrl (on its way to Ctrl+Home or Ctrl+C in a
    // grid) leaves the focus where it is.
    if (!Fw::isPageKey(event)) {
        QTabWidget::keyPressEvent(event);
        return;
    }
    SwitchPageByKey(event);
}

void TPageControl::SwitchPageByKey(QKeyEvent* event)
{
    QWidget* focus = QApplication::focusWidget();
    const bool fromPage = focus && currentWidget() && currentWidget()->isAncestorOf(focus);
    keepFocusOffThePage();
    TTabSheet* before = ActivePage();
    const bool back = event->key() == Qt::Key_Backtab || event->key() == Qt::Key_PageUp
        || (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier));
    // The next page that can be picked, going round; the user's switch runs OnChange.
    for (int step = 1; step < count(); ++step) {
        const int index = (currentIndex() + (back ? -step : step) + count()) % count();
        if (isTabEnabled(index) && isTabVisible(index)) {
            setCurrentIndex(index);
            break;
        }
    }
    event->accept();
    // The user goes on in the page shown, in its first control, as with the mouse in its grid.
    if (fromPage && ActivePage() != before && currentWidget()) {
        for (QWidget* w = currentWidget()->nextInFocusChain(); w && w != currentWidget(); w = w->nextInFocusChain()) {
            if (currentWidget()->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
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
