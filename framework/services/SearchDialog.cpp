#include "services/SearchDialog.h"

#include "grid/DBGrid.h"
#include "DataSet.h"
#include "Field.h"
#include "runtime/HandlerBoundary.h"
#include "services/Procurar.h"
#include "services/SuiteDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

SearchDialog::SearchDialog(QWidget* parent, TDataSet* dataSet)
    : QDialog(parent)
    , m_dataSet(dataSet)
    , m_grid(GridShowing(dataSet))
    , m_column(new QComboBox(this))
    , m_text(new QLineEdit(this))
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("SearchDialog"));
    SetUpSuiteDialog(this, SuiteHelp::Search);
    setWindowTitle(tr("Procurar"));
    m_column->setObjectName(QStringLiteral("column"));
    m_text->setObjectName(QStringLiteral("text"));
    m_status->setObjectName(QStringLiteral("status"));
    // Room for a line from the start, so that the dialog does not grow when a message comes.
    m_status->setMinimumHeight(m_status->fontMetrics().height());
    // First choice, every column: typing an order number, a name or a code finds it without
    // choosing where it stands.
    m_column->addItem(tr("Todas as colunas"));
    if (m_grid) {
        // The grid's columns shown, as titled and placed on screen. A grid that shows single
        // cells starts on the cell the user stands on; one that shows whole rows, where no cell
        // is marked, on all.
        for (TColumn* column : m_grid->ShownColumns())
            m_column->addItem(m_grid->model()->headerData(column->Index(), Qt::Horizontal).toString(), column->Index());
        if (!m_grid->RowSelect && m_grid->currentIndex().isValid())
            m_column->setCurrentIndex(std::max(0, m_column->findData(m_grid->currentIndex().column())));
    } else {
        for (TField* field : dataSet->Fields()) {
            if (field->Visible)
                m_column->addItem(field->DisplayName(), field->FieldName());
        }
    }
    if (m_column->currentIndex() < 0)
        m_column->setCurrentIndex(0);
    auto* form = new QFormLayout;
    form->addRow(tr("&Campo:"), m_column);
    form->addRow(tr("Procurar p&or:"), m_text);
    auto* first = new QPushButton(tr("&Procurar"), this);
    first->setObjectName(QStringLiteral("findFirst"));
    auto* next = new QPushButton(tr("Pró&ximo"), this);
    next->setObjectName(QStringLiteral("findNext"));
    auto* close = new QPushButton(tr("&Fechar"), this);
    // Enter looks from the top for what was just typed, and goes on to the next row once it was
    // found, as find dialogs do; F3 always goes on.
    const auto enterFinds = [first, next](bool fromTheTop) {
        first->setDefault(fromTheTop);
        next->setDefault(!fromTheTop);
    };
    enterFinds(true);
    connect(m_text, &QLineEdit::textChanged, this, [enterFinds] { enterFinds(true); });
    connect(m_column, &QComboBox::currentIndexChanged, this, [enterFinds] { enterFinds(true); });
    connect(first, &QPushButton::clicked, this, [this, enterFinds] { enterFinds(!find(false)); });
    connect(next, &QPushButton::clicked, this, [this] { find(true); });
    auto* findNext = new QShortcut(QKeySequence::FindNext, this);
    connect(findNext, &QShortcut::activated, this, [this] { find(true); });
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

QString SearchDialog::shownText(int row, int choice) const
{
    const QVariant column = m_column->itemData(choice);
    if (m_grid)
        return m_grid->CellText(row, column.toInt());
    TDataSet::RecordView view(m_dataSet, row);
    return m_dataSet->FieldByName(column.toString())->DisplayText();
}

namespace {

bool allDigits(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

/// Digits typed with their leading zeros, as the grid shows a code ("0000000001", "0001").
bool paddedCode(const QString& typed)
{
    const QString t = typed.trimmed();
    return t.size() > 1 && t.startsWith(QLatin1Char('0')) && allDigits(t);
}

} // namespace

bool SearchDialog::rowMatches(int row, const QString& typed, bool asShown) const
{
    const QString wanted = typed.trimmed();
    const auto matches = [&](const QString& shown) {
        return asShown ? shown.trimmed() == wanted : SearchMatches(shown, typed);
    };
    const int choice = m_column->currentIndex();
    if (choice > 0)
        return matches(shownText(row, choice));
    // Over every column, digits look for a code of that value (an order number, a store), not
    // for the same digits inside a date or a time.
    const bool number = allDigits(wanted);
    for (int each = 1; each < m_column->count(); ++each) {
        const QString shown = shownText(row, each);
        if ((!number || allDigits(shown.trimmed())) && matches(shown))
            return true;
    }
    return false;
}

int SearchDialog::firstMatch(int from, int to, bool asShown) const
{
    const QString typed = m_text->text();
    for (int row = std::max(0, from); row < to; ++row) {
        if (rowMatches(row, typed, asShown))
            return row;
    }
    return -1;
}

bool SearchDialog::find(bool next)
{
    bool found = false;
    Fw::runHandler([&] {
        if (!m_dataSet->Active() || m_column->currentIndex() < 0)
            return;
        const int rows = m_dataSet->RecordCount();
        const int current = m_dataSet->CurrentRow();
        bool wrapped = false;
        const auto look = [&](bool asShown) {
            int row = firstMatch(next ? current + 1 : 0, rows, asShown);
            wrapped = false;
            if (row < 0 && next) {
                // Once round: the rows before the current one, and the current one last.
                row = firstMatch(0, std::min(current + 1, rows), asShown);
                wrapped = row >= 0;
            }
            return row;
        };
        // A code typed as the grid shows it, zeros and all, means that code: by value
        // "0000000001" would also be store 01 of every order of that store. Only when no row
        // shows it so do its digits go by value, as shorter ones always do ("150").
        int row = paddedCode(m_text->text()) ? look(true) : -1;
        if (row < 0)
            row = look(false);
        if (row < 0) {
            m_status->setText(tr("Nenhum registro encontrado."));
            return;
        }
        m_status->setText(wrapped ? tr("Fim da lista: a procura recomeçou do início.") : QString());
        m_dataSet->MoveTo(row);
        found = true;
    });
    return found;
}
