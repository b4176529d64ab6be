#include "services/SearchDialog.h"

#include "grid/DBGrid.h"
#include "DataSet.h"
#include "Field.h"
#include "runtime/HandlerBoundary.h"
#include "services/Procurar.h"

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
    , m_grid(GridShowing(dataSet))
    , m_column(new QComboBox(this))
    , m_text(new QLineEdit(this))
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("SearchDialog"));
    setWindowTitle(tr("Procurar"));
    m_column->setObjectName(QStringLiteral("column"));
    m_text->setObjectName(QStringLiteral("text"));
    m_status->setObjectName(QStringLiteral("status"));
    // Room for a line from the start, so that the dialog does not grow when a message comes.
    m_status->setMinimumHeight(m_status->fontMetrics().height());
    if (m_grid) {
        // The grid's columns, as titled on screen; the one the user stands on comes first chosen.
        for (TColumn* column : m_grid->Columns())
            m_column->addItem(m_grid->model()->headerData(column->Index(), Qt::Horizontal).toString(), column->Index());
        if (m_grid->currentIndex().isValid())
            m_column->setCurrentIndex(m_grid->currentIndex().column());
    } else {
        for (TField* field : dataSet->Fields()) {
            if (field->Visible)
                m_column->addItem(field->DisplayName(), field->FieldName());
        }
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
    // The user came to type what to look for.
    m_text->setFocus();
}

QString SearchDialog::shownText(int row) const
{
    if (m_grid)
        return m_grid->CellText(row, m_column->currentData().toInt());
    TDataSet::RecordView view(m_dataSet, row);
    return m_dataSet->FieldByName(m_column->currentData().toString())->DisplayText();
}

int SearchDialog::firstMatch(int from, int to) const
{
    const QString typed = m_text->text();
    for (int row = std::max(0, from); row < to; ++row) {
        if (SearchMatches(shownText(row), typed))
            return row;
    }
    return -1;
}

void SearchDialog::find(bool next)
{
    Fw::runHandler([&] {
        if (!m_dataSet->Active() || m_column->currentIndex() < 0)
            return;
        const int rows = m_dataSet->RecordCount();
        const int current = m_dataSet->CurrentRow();
        int row = firstMatch(next ? current + 1 : 0, rows);
        bool wrapped = false;
        if (row < 0 && next) {
            // Once round: the rows before the current one, and the current one last.
            row = firstMatch(0, std::min(current + 1, rows));
            wrapped = row >= 0;
        }
        if (row < 0) {
            m_status->setText(tr("Nenhum registro encontrado."));
            return;
        }
        m_status->setText(wrapped ? tr("Fim da lista: a procura recomeçou do início.") : QString());
        m_dataSet->MoveTo(row);
    });
}
