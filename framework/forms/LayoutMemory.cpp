/*
 * Carries a form's layout between its live widgets and TSettings, keyed by the object names of
 * form and grid and by field name. Restore must run first: it records the design in m_designBounds
 * and m_grids before applying the kept values. Save compares the live layout with that record, and
 * RestoreDefaults applies the record again. Both do nothing until Restore has run.
 */
#include "forms/LayoutMemory.h"

#include "grid/DBGrid.h"
#include "Field.h"
#include "forms/Form.h"
#include "Settings.h"

#include <QMdiArea>
#include <QMdiSubWindow>

TLayoutMemory::TLayoutMemory(TForm* form)
    : m_form(form)
{
}

QWidget* TLayoutMemory::window() const
{
    // In an MDI area the subwindow holds the position and size, so geometry is read from and set
    // on it rather than the form.
    if (QMdiSubWindow* mdi = m_form->MdiWindow())
        return mdi;
    return m_form;
}

QString TLayoutMemory::formName() const
{
    return m_form->objectName();
}

QMap<QString, int> TLayoutMemory::widthsOf(const TDBGrid* grid)
{
    QMap<QString, int> widths;
    // Columns sharing a field name share one entry, and the last one's width wins.
    for (const TColumn* column : grid->Columns())
        widths.insert(column->FieldName(), grid->KeptWidth(column)); // not its share of a wide window
    return widths;
}

void TLayoutMemory::applyWidths(TDBGrid* grid, const QMap<QString, int>& widths, bool usersOwn)
{
    for (const TColumn* column : grid->Columns()) {
        const auto width = widths.constFind(column->FieldName());
        // A column with no entry keeps the width it has.
        if (width == widths.cend())
            continue;
        // A width the user gave stays as given; the design's takes the room again.
        if (usersOwn)
            grid->SetUserWidth(column, *width);
        else
            grid->SetKeptWidth(column, *width);
    }
}

// Needs m_designBounds already set, since that is where an unreachable window goes back to.
QRect TLayoutMemory::visibleBounds(const QRect& kept) const
{
    QRect bounds = kept;
    const QWidget* area = window()->parentWidget();
    // A window without a parent has no area to be checked against, so its bounds pass unchanged.
    if (!area)
        return bounds;
    const QRect room = area->rect();
    // The title bar has to stay within reach, or the user could never move the window back.
    const QRect titleBar(bounds.left(), bounds.top(), bounds.width(), 24);
    // In a room 800 wide, a window kept at left 770 shows only 30 pixels of title bar, under the
    // 40 required, so it moves to the designed corner but keeps its kept size.
    if (!room.intersected(titleBar).isValid() || room.intersected(titleBar).width() < 40 || bounds.top() < 0)
        bounds.moveTopLeft(m_designBounds.topLeft());
    return bounds;
}

void TLayoutMemory::Restore()
{
    if (m_restored)
        return;
    m_restored = true;
    m_designBounds = window()->geometry();
    const QString form = formName();
    for (TDBGrid* grid : m_form->findChildren<TDBGrid*>()) {
        // Noted before any kept width or order is applied, or Save would take the user's layout
        // for the design.
        m_grids.append({grid, widthsOf(grid), grid->ColumnOrder()});
        applyWidths(grid, TSettings::columnWidths(form, grid->objectName()), true);
        grid->SetColumnOrder(TSettings::columnOrder(form, grid->objectName()));
        for (const QString& hidden : TSettings::hiddenColumns(form, grid->objectName()))
            grid->ShowColumn(grid->ColumnByField(hidden), false);
    }
    const QRect kept = TSettings::formBounds(form);
    if (kept.isValid())
        window()->setGeometry(visibleBounds(kept));
}

void TLayoutMemory::Save() const
{
    if (!m_restored)
        return;
    const QString form = formName();
    for (const GridDesign& design : m_grids) {
        // The QPointer turns null once its grid is destroyed.
        if (!design.grid)
            continue;
        QMap<QString, int> changed;
        const QMap<QString, int> widths = widthsOf(design.grid);
        for (auto it = widths.cbegin(); it != widths.cend(); ++it) {
            // A hidden column has no width of its own; the one it had comes back with it.
            if (!design.grid->ColumnShown(design.grid->ColumnByField(it.key())))
                continue;
            // The -1 makes a column that was absent at Restore count as changed.
            if (design.widths.value(it.key(), -1) != it.value())
                changed.insert(it.key(), it.value());
        }
        TSettings::setColumnWidths(form, design.grid->objectName(), changed);
        const QStringList order = design.grid->ColumnOrder();
        TSettings::setColumnOrder(form, design.grid->objectName(), order == design.order ? QStringList() : order);
        QStringList hidden;
        for (const TColumn* column : design.grid->Columns()) {
            if (!design.grid->ColumnShown(column))
                hidden.append(column->FieldName());
        }
        TSettings::setHiddenColumns(form, design.grid->objectName(), hidden);
    }
    // A minimised or maximised window says nothing about where the user wants it.
    if (m_form->WindowState() != TWindowState::wsNormal)
        return;
    const QRect bounds = window()->geometry();
    // Unchanged bounds go in as a null rectangle, which Restore's isValid check rejects.
    TSettings::setFormBounds(form, bounds == m_designBounds ? QRect() : bounds);
}

void TLayoutMemory::RestoreDefaults()
{
    if (!m_restored)
        return;
    for (const GridDesign& design : m_grids) {
        if (design.grid) {
            design.grid->RestoreColumns();
            applyWidths(design.grid, design.widths, false);
        }
    }
    // Back to normal first, so the designed bounds are set on a window that is neither minimised
    // nor maximised.
    m_form->SetWindowState(TWindowState::wsNormal);
    window()->setGeometry(m_designBounds);
    TSettings::removeFormLayout(formName());
}
