/*
 * Sends an accessibility focus event for a view's current cell in two steps: the public call
 * queues the work on the view's event loop, and the queued part checks focus and current cell
 * afresh, since both may have changed meanwhile.
 */
#include "runtime/CellFocus.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QPointer>

namespace {

void sendCellFocus(QAbstractItemView* view)
{
    const QModelIndex current = view->currentIndex();
    if (!view->hasFocus() || !current.isValid() || !QAccessible::isActive())
        return;
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    QAccessibleTableInterface* cells = table ? table->tableInterface() : nullptr;
    QAccessibleInterface* cell = cells ? cells->cellAt(current.row(), current.column()) : nullptr;
    // The event names the cell by its child index in the table; -1, also the result when an
    // interface is missing, sends nothing.
    const int child = cell ? table->indexOfChild(cell) : -1;
    if (child < 0)
        return;
    QAccessibleEvent focus(view, QAccessible::Focus);
    focus.setChild(child);
    QAccessible::updateAccessibility(&focus);
}

} // namespace

namespace Fw {

void AnnounceCurrentCell(QAbstractItemView* view)
{
    if (!view || !QAccessible::isActive())
        return;
    QMetaObject::invokeMethod(
        view, [guard = QPointer<QAbstractItemView>(view)] {
            if (guard)
                sendCellFocus(guard);
        },
        Qt::QueuedConnection);
}

} // namespace Fw
