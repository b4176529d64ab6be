// The filter dialog's names for a screen reader: the look-up buttons show only a glyph, and
// the labels of the period name the date edits' containers, not the edits that take the focus.

#include "Cli_Pdx47201.h"

#include "controls/BtnPesquisa.h"
#include "controls/DateEdit.h"

#include <QLabel>

void TfrmFiltConsDelivery::nameForScreenReaders()
{
    btpCliente->setAccessibleName(QStringLiteral("Escolher clientes"));
    btpConsumidor->setAccessibleName(QStringLiteral("Escolher consumidores"));
    dtpInicial->SetAccessibleCaption(lblDtInicial->text());
    dtpFinal->SetAccessibleCaption(lblDtFinal->text());
}
