#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class TDataSet;
class TDBGrid;

/// Find dialog: pick a column, type a text, find the first row that shows it, then the next,
/// going round to the first row once the last has been passed.
class SearchDialog : public QDialog {
    Q_OBJECT
public:
    SearchDialog(QWidget* parent, TDataSet* dataSet);

    void find(bool next);

private:
    /// The text the row shows in the chosen column: the grid's cell when a grid shows the
    /// data set, else the field's display text.
    QString shownText(int row) const;
    int firstMatch(int from, int to) const;

    TDataSet* m_dataSet;
    TDBGrid* m_grid;
    QComboBox* m_column;
    QLineEdit* m_text;
    QLabel* m_status;
};
