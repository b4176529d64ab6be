/*
 * Lets the user choose a record by picking a row, with the owner's handlers run before and after
 * the picker. The mouse and the shortcut both end in the clicked signal, whose handler goes to
 * lookUp() or to OnClick. The result is handed over as the data set's current row, which
 * OnAfterPesq can read, not as a return value.
 */
#include "controls/BtnPesquisa.h"

#include "DataSet.h"
#include "DataSource.h"
#include "Field.h"
#include "runtime/HandlerBoundary.h"
#include "runtime/Interaction.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

TBtnPesquisa::TBtnPesquisa(QWidget* parent)
    : QToolButton(parent)
{
    setToolTip(QStringLiteral("Pesquisar"));
    setText(QStringLiteral("…"));
    setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A click keeps the focus where it is (leaving the branch code for the button would count
    // as leaving the branch panel); the keyboard reaches the look-up through LookUpKey.
    setFocusPolicy(Qt::NoFocus);
    if (parent) {
        auto* key = new QShortcut(QKeySequence(LookUpKey), parent);
        key->setContext(Qt::WidgetWithChildrenShortcut);
        connect(key, &QShortcut::activated, this, [this] { Click(); });
    }
    // DataSource and OnClick are read at each click, so the owner may set them after construction;
    // DataSource wins when both are set.
    connect(this, &QToolButton::clicked, this, [this] {
        Fw::runHandler([this] {
            if (DataSource)
                lookUp();
            else if (OnClick)
                OnClick(this);
        });
    });
}

bool TBtnPesquisa::event(QEvent* event)
{
    // The hint is put together when shown, so a tool tip changed by the owner gets the key too:
    // "Pesquisar" reads "Pesquisar (F2)".
    if (event->type() == QEvent::ToolTip && !toolTip().isEmpty()) {
        const QString hint = QStringLiteral("%1 (%2)").arg(toolTip(), LookUpKeyText());
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), hint, this);
        return true;
    }
    return QToolButton::event(event);
}

void TBtnPesquisa::Click()
{
    if (isEnabled())
        click();
}

void TBtnPesquisa::standOnTheCodeShown(TDataSet* dataSet) const
{
    auto* edit = qobject_cast<QLineEdit*>(Associate.data());
    TField* key = KeyField.isEmpty() ? nullptr : dataSet->FindField(KeyField);
    if (!edit || !key)
        return;
    const auto digits = [](const QString& text) {
        // all_of is true for an empty range; without the isEmpty() test a blank key would count as
        // digits and, converted to 0, match a shown "0".
        return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    const QString shown = edit->displayText().trimmed();
    if (shown.isEmpty())
        return;
    for (int row = 0; row < dataSet->RecordCount(); ++row) {
        QString value;
        {
            TDataSet::RecordView view(dataSet, row);
            value = key->AsString().trimmed();
        }
        // A shown "7" finds "007", since both are all digits and equal 7, while "A7" has to match
        // as text.
        const bool same = value == shown || (digits(value) && digits(shown) && value.toULongLong() == shown.toULongLong());
        if (same) {
            dataSet->MoveTo(row);
            return;
        }
    }
}

void TBtnPesquisa::lookUp()
{
    bool flag = true;
    if (OnBeforePesq)
        OnBeforePesq(this, flag);
    // Read after OnBeforePesq, so a data set the handler puts on the source is the one opened.
    TDataSet* dataSet = DataSource->DataSet();
    if (!dataSet)
        return;
    dataSet->Open();
    if (dataSet->IsEmpty()) {
        TInteraction::current().showError(window(), EmptyError);
        if (OnCancelPesq)
            OnCancelPesq(this);
        return;
    }
    standOnTheCodeShown(dataSet);
    if (!TInteraction::current().pickRow(window(), dataSet, Title)) {
        if (OnCancelPesq)
            OnCancelPesq(this);
        return;
    }
    if (OnAfterPesq)
        OnAfterPesq(this);
}
