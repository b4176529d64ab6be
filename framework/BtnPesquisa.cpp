/*
 * A search button that either runs a lookup on its DataSource or, when it has none, calls OnClick.
 * The lookup goes from OnBeforePesq through opening the data set to picking a row, and ends in
 * OnAfterPesq. An empty data set or a pick that is not made ends in OnCancelPesq instead.
 */
#include "BtnPesquisa.h"

#include "DataSet.h"
#include "DataSource.h"
#include "HandlerBoundary.h"
#include "Interaction.h"

#include <QStyle>

TBtnPesquisa::TBtnPesquisa(QWidget* parent)
    : QToolButton(parent)
{
    setToolTip(QStringLiteral("Pesquisar"));
    setText(QStringLiteral("…"));
    setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A click leaves the focus in the field where the user was typing.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] {
        Fw::runHandler([this] {
            if (DataSource)
                lookUp();
            else if (OnClick)
                OnClick(this);
        });
    });
}

void TBtnPesquisa::Click()
{
    if (isEnabled())
        click();
}

void TBtnPesquisa::lookUp()
{
    bool flag = true;
    if (OnBeforePesq)
        OnBeforePesq(this, flag);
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
    if (!TInteraction::current().pickRow(window(), dataSet, Title)) {
        if (OnCancelPesq)
            OnCancelPesq(this);
        return;
    }
    if (OnAfterPesq)
        OnAfterPesq(this);
}
