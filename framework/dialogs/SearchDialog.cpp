/*
 * Searches a data set by the start of a column's text and moves its current row to the match. Both
 * search buttons call find(), which reads the column and the text afresh and differs only in the
 * row it starts from. The data set's current row is the only memory between searches, so moving it
 * elsewhere also moves the place where the next one goes on. The dialog does not own the data set,
 * which must outlive it.
 */
#include "SearchDialog.h"

#include "../DataSet.h"
#include "../Field.h"
#include "../HandlerBoundary.h"
#include "../Procurar.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SearchDialog::SearchDialog(QWidget* parent, TDataSet* dataSet)
    : QDialog(parent)
    , m_dataSet(dataSet)
    , m_column(new QComboBox(this))
    , m_text(new QLineEdit(this))
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("SearchDialog"));
    setWindowTitle(tr("Procurar"));
    m_column->setObjectName(QStringLiteral("column"));
    m_text->setObjectName(QStringLiteral("text"));
    m_status->setObjectName(QStringLiteral("status"));
    // The user sees the display name, while the field name travels as the item's data, where
    // find() reads it back.
    for (TField* field : dataSet->Fields()) {
        if (field->Visible)
            m_column->addItem(field->DisplayName(), field->FieldName());
    }
    auto* form = new QFormLayout;
    form->addRow(tr("Campo:"), m_column);
    form->addRow(tr("Procurar por:"), m_text);
    auto* first = new QPushButton(tr("Procurar"), this);
    first->setObjectName(QStringLiteral("findFirst"));
    first->setDefault(true);
    auto* next = new QPushButton(tr("Próximo"), this);
    next->setObjectName(QStringLiteral("findNext"));
    auto* close = new QPushButton(tr("Fechar"), this);
    connect(first, &QPushButton::clicked, this, [this] { find(false); });
    connect(next, &QPushButton::clicked, this, [this] { find(true); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(first);
    buttons->addWidget(next);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
}

void SearchDialog::find(bool next)
{
    Fw::runHandler([&] {
        const QString fieldName = m_column->currentData().toString();
        // With row 4 current, the next search starts at row 5, so the match already shown is not
        // found again; a first search starts at row 0.
        const int from = next ? m_dataSet->CurrentRow() + 1 : 0;
        const int row = FindRowStartingWith(m_dataSet, fieldName, m_text->text(), from);
        // A negative row means no match: the message is shown and the current row stays where it
        // was.
        if (row < 0) {
            m_status->setText(tr("Nenhum registro encontrado."));
            return;
        }
        m_status->clear();
        m_dataSet->MoveTo(row);
    });
}
