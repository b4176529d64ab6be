#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class TDataSet;

/// Find dialog: pick a column, type the start of a text, find the first row, then the next.
class SearchDialog : public QDialog {
    Q_OBJECT
public:
    SearchDialog(QWidget* parent, TDataSet* dataSet);

    void find(bool next);

private:
    TDataSet* m_dataSet;
    QComboBox* m_column;
    QLineEdit* m_text;
    QLabel* m_status;
};
