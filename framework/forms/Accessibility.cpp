// What Qt's own accessibility gets wrong or cannot know about the suite's widgets, answered
// through a factory asked before Qt's: Qt 6.4 reads a dialog form as a filler, the current
// page tab as focused but never selected, and a masked date edit with nothing typed as "//".

#include "forms/Accessibility.h"

#include "controls/DateEdit.h"
#include "runtime/CellFocus.h"
#include "runtime/StatusLine.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QAccessibleWidget>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabBar>

#include <algorithm>

namespace {

/// A form that is a window of the dialog kind: a dialog, modal while it runs as one.
class DialogFormAccessible : public QAccessibleWidget {
public:
    explicit DialogFormAccessible(QWidget* form)
        : QAccessibleWidget(form, QAccessible::Dialog)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Read anew at each query, because TForm::ShowModal sets the modality only just before the
        // form runs, perhaps long after this interface was made.
        s.modal = widget()->isModal();
        return s;
    }
};

/// A status line: a status bar whose name is its text, controlled by the grid it sums up.
class StatusLineAccessible : public QAccessibleWidget {
public:
    explicit StatusLineAccessible(QLabel* line)
        : QAccessibleWidget(line, QAccessible::StatusBar)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        // An accessible name set on the label wins; without one the name is taken from the label
        // at each query, so it follows the text as it changes.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto related = QAccessibleWidget::relations(match);
        // The match is a set of flags, so the subject is looked up only when Controller is among
        // those asked for. A line without a subject adds nothing to the base's relations.
        if (match & QAccessible::Controller) {
            if (QWidget* subject = Fw::StatusSubject(widget())) {
                if (QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(subject))
                    related.append({grid, QAccessible::Controller});
            }
        }
        return related;
    }
};

class PageTabsAccessible;

/// One page tab: selectable, selected while its page is shown, pressed to show it.
class PageTabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PageTabAccessible(QTabBar* bar, int index)
        : m_bar(bar)
        , m_index(index)
    {
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the action interface is the second base, at another address than the
        // first, and a plain this returned as void* would be read wrongly.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    // A tab is known by its position, not by its page. After one of three tabs is removed, index 2
    // turns invalid, while 0 and 1 describe whatever tabs stand there now. The QPointer makes it
    // invalid too once the bar is gone.
    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_bar.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return QString();
        if (t == QAccessible::Name) {
            QString name = m_bar->accessibleTabName(m_index);
            // The access key mark is not read out: "&Geral" becomes "Geral". A name set for
            // accessibility is taken as it is.
            if (name.isEmpty())
                name = QString(m_bar->tabText(m_index)).remove(QLatin1Char('&'));
            return name;
        }
        if (t == QAccessible::Description)
            return m_bar->tabToolTip(m_index);
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid() || !m_bar->isTabVisible(m_index))
            return QRect();
        const QRect tab = m_bar->tabRect(m_index);
        // The tab's rectangle is in the bar's coordinates, while accessibility works in screen
        // coordinates; only the corner is mapped, as the size stays the same.
        return QRect(m_bar->mapToGlobal(tab.topLeft()), tab.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.selectable = true;
        s.focusable = true;
        s.selected = m_index == m_bar->currentIndex();
        // Keyboard focus belongs to the bar, never to a single tab, so the current tab reports it
        // on the bar's behalf. With tab 1 current and the bar focused, tab 1 is selected and
        // focused, tab 0 neither.
        s.focused = s.selected && m_bar->hasFocus();
        s.disabled = !m_bar->isTabEnabled(m_index);
        s.invisible = !m_bar->isVisible() || !m_bar->isTabVisible(m_index);
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        // Switching through the bar takes the same signal path as a user's pick, so a TPageControl
        // runs its OnChange. A disabled tab ignores the press.
        if (name == pressAction() && isValid() && m_bar->isTabEnabled(m_index))
            m_bar->setCurrentIndex(m_index);
    }

private:
    QPointer<QTabBar> m_bar;
    int m_index;
};

/// A page control's tab strip: its tabs as children.
class PageTabsAccessible : public QAccessibleWidget {
public:
    explicit PageTabsAccessible(QTabBar* bar)
        : QAccessibleWidget(bar, QAccessible::PageTabList)
    {
    }
    ~PageTabsAccessible() override
    {
        // The tabs have no QObject whose end would make Qt drop their interfaces, so the ones
        // registered in child() are deleted here with the strip.
        for (QAccessible::Id id : std::as_const(m_tabs))
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return bar()->count(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        // The same tab must give the same interface each time, since indexOfChild compares
        // pointers. Zero, which value() gives for an index not yet asked for, is no valid id.
        if (QAccessible::Id id = m_tabs.value(index))
            return QAccessible::accessibleInterface(id);
        auto* tab = new PageTabAccessible(bar(), index);
        m_tabs.insert(index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Searching the tabs already handed out is enough: an interface of this strip that a
        // caller holds was made by child() and is in the table.
        for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const int index = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        // A bar without tabs has the current index -1, which child() answers with null.
        return bar()->hasFocus() ? child(bar()->currentIndex()) : nullptr;
    }

private:
    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }
    // Mutable because child() is const and yet fills it on demand.
    mutable QHash<int, QAccessible::Id> m_tabs;
};

/// The edit of a date edit: its text as typed, and none at all while no digit is typed (the
/// mask's bare slashes are no date).
class DateTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit DateTextAccessible(QLineEdit* edit)
        : QAccessibleWidget(edit, QAccessible::EditableText)
    {
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return shown();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !edit()->isReadOnly();
        s.selectableText = true;
        return s;
    }

    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        // The end lies one past the last selected character: with "12" selected in "12/05/2026"
        // the range is 0 to 2. Without a selection both stay 0.
        if (index == 0 && selectionCount() == 1) {
            *start = edit()->selectionStart();
            *end = *start + int(edit()->selectedText().size());
        }
    }
    // Blanks and slashes may be selected in an edit with nothing typed, but the text given out is
    // then empty, so no selection may be reported over it.
    int selectionCount() const override { return !empty() && edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { edit()->deselect(); }
    // QLineEdit wants a start and a length, the interface gives a start and an end: 3 to 5 becomes
    // 3 with length 2.
    void setSelection(int, int start, int end) override { edit()->setSelection(start, end - start); }
    // With nothing typed the character count is 0, so 0 is the one position within the text,
    // wherever the caret stands among the blanks.
    int cursorPosition() const override { return empty() ? 0 : edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int start, int end) const override { return shown().mid(start, end - start); }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint& point) const override
    {
        return empty() ? 0 : edit()->cursorPositionAt(edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        // The whole text is told as a single run without attributes.
        return QString();
    }

private:
    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }
    bool empty() const
    {
        const QString text = edit()->displayText();
        // One digit anywhere makes the edit count as filled, even if the day is incomplete; its
        // slashes are then read with it.
        return std::none_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    }
    // The value, the character count and the substrings all come from here, so that they agree
    // with each other; a change in one place alone would break the offsets.
    QString shown() const { return empty() ? QString() : edit()->displayText(); }
};

// Decides by the object itself and ignores the class name passed in. Null leaves the widget to the
// next factory and in the end to Qt's own.
QAccessibleInterface* suiteWidgets(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    // The cast below is unchecked: it holds only as long as nothing but a QLabel is marked as a
    // status line.
    if (Fw::IsStatusLine(widget))
        return new StatusLineAccessible(static_cast<QLabel*>(widget));
    if (auto* bar = qobject_cast<QTabBar*>(widget))
        return new PageTabsAccessible(bar);
    // The edit must be a direct child of the TDateEdit; with another widget put between them it
    // would be read as an ordinary line edit.
    if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && qobject_cast<TDateEdit*>(edit->parentWidget()))
        return new DateTextAccessible(edit);
    // Meant for plain widgets with the dialog window type, such as a TForm of style fsDialog. Real
    // QDialogs are left to Qt.
    if (widget->isWindow() && widget->windowType() == Qt::Dialog && !qobject_cast<QDialog*>(widget))
        return new DialogFormAccessible(widget);
    return nullptr;
}

} // namespace

namespace Fw {

void InstallAccessibility()
{
    // Each form's constructor calls this. Without the flag every new form would add another focus
    // connection, and a cell would be announced once for each.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(suiteWidgets);
    // The look-up's and the pickers' lists are plain views: they tell their cell as the grids do.
    if (qApp) {
        QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
            auto* view = qobject_cast<QAbstractItemView*>(now);
            // The focus may go to no widget at all, which the cast turns into null. The grid is
            // told by its class name, which covers classes derived from it as well.
            if (view && !view->inherits("TDBGrid"))
                Fw::AnnounceCurrentCell(view);
        });
    }
}

} // namespace Fw
