#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class TDataSet;
class TDBGrid;

/// Find dialog: pick a column (or all of them), type a text, find the first row that shows it, then the next,
/// going round to the first row once the last has been passed. A code typed with its leading
/// zeros finds the rows that show it so; only when none does, the codes of the same value.
class SearchDialog : public QDialog {
    Q_OBJECT
public:
    SearchDialog(QWidget* parent, TDataSet* dataSet);

    /// Moves to the first matching row, or the next one after the current; true when found.
    bool find(bool next);

private:
    /// The text the row shows in a column of the choice list: the grid's cell when a grid shows
    /// the data set, else the field's display text.
    QString shownText(int row, int choice) const;
    /// Whether the row shows the typed text in the chosen column, or in any with "all columns":
    /// exactly as typed when `asShown`, else as SearchMatches finds it.
    bool rowMatches(int row, const QString& typed, bool asShown) const;
    int firstMatch(int from, int to, bool asShown) const;

    TDataSet* m_dataSet;
    TDBGrid* m_grid;
    QComboBox* m_column;
    QLineEdit* m_text;
    QLabel* m_status;
};
