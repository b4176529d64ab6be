#pragma once

#include "FrameworkExport.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QRect>

class QWidget;
class TDBGrid;
class TForm;

/// Remembers a form's layout in the user's settings: its window's position and size and, for
/// each of its grids, the column widths, the order of the columns and the ones hidden. Only what the user changed is kept, so a form whose
/// design changes later still opens as designed where the user changed nothing.
class FW_API TLayoutMemory {
public:
    explicit TLayoutMemory(TForm* form);

    /// Notes the layout as designed, then brings back the one kept in the settings. Called
    /// once the form's window has its designed place, before the user sees it.
    void Restore();
    /// Keeps the current layout in the settings.
    void Save() const;
    /// Puts the designed layout back and forgets the kept one.
    void RestoreDefaults();

private:
    struct GridDesign {
        QPointer<TDBGrid> grid;
        QMap<QString, int> widths;
        QStringList order;
    };

    QWidget* window() const;
    QString formName() const;
    static QMap<QString, int> widthsOf(const TDBGrid* grid);
    static void applyWidths(TDBGrid* grid, const QMap<QString, int>& widths, bool usersOwn);
    /// The kept bounds, moved back to the designed place when they would leave the window out
    /// of sight (a smaller screen, a hand-edited file).
    QRect visibleBounds(const QRect& kept) const;

    TForm* m_form;
    bool m_restored = false;
    QRect m_designBounds;
    QList<GridDesign> m_grids;
};
