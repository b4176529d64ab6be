// The filter dialog's period: two days, typed or picked on a calendar, and the quick choices
// counted from today.

#include "Cli_Pdx47201.h"

#include "controls/DateEdit.h"
#include "runtime/HandlerBoundary.h"
#include "platform/FormFont.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

QFont boldFont()
{
    return Platform::formFont(11, true);
}

QPushButton* choiceButton(QWidget* parent, const char* name, const QString& caption, int left, int width)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(left, 44, width, 22);
    button->setAutoDefault(false); // Enter confirms the dialog, wherever the focus is
    // The bold font of the group box passes down to its children, so the weight is reset on the
    // button itself.
    QFont font = button->font();
    font.setBold(false);
    button->setFont(font);
    return button;
}

} // namespace

// grbFiltroPadrao and grbSituacao must exist before this runs: the first becomes the parent of the
// group box, the second is where the tab order starts.
void TfrmFiltConsDelivery::createPeriod()
{
    grbPeriodo = new QGroupBox(QStringLiteral(" Período "), grbFiltroPadrao);
    grbPeriodo->setObjectName(QStringLiteral("grbPeriodo"));
    grbPeriodo->setGeometry(7, 94, 293, 74);
    grbPeriodo->setFont(boldFont());

    // The access keys keep clear of the letters the other groups and the buttons use.
    lblDtInicial = new QLabel(QStringLiteral("I&nicial"), grbPeriodo);
    lblDtInicial->setObjectName(QStringLiteral("lblDtInicial"));
    lblDtInicial->setGeometry(8, 18, 42, 21);
    dtpInicial = new TDateEdit(grbPeriodo);
    dtpInicial->setObjectName(QStringLiteral("dtpInicial"));
    dtpInicial->setGeometry(50, 17, 98, 22);
    lblDtInicial->setBuddy(dtpInicial);
    lblDtFinal = new QLabel(QStringLiteral("&Final"), grbPeriodo);
    lblDtFinal->setObjectName(QStringLiteral("lblDtFinal"));
    lblDtFinal->setGeometry(156, 18, 32, 21);
    dtpFinal = new TDateEdit(grbPeriodo);
    dtpFinal->setObjectName(QStringLiteral("dtpFinal"));
    dtpFinal->setGeometry(188, 17, 98, 22);
    lblDtFinal->setBuddy(dtpFinal);
    for (TDateEdit* edit : {dtpInicial, dtpFinal}) {
        QFont font = edit->font();
        font.setBold(false);
        edit->setFont(font);
    }

    // The buttons stand 4 pixels apart: the first ends at 8 + 48 = 56 and the next starts at 60.
    // The last ends at 226 + 60 = 286, level with the right edge of dtpFinal (188 + 98).
    btnHoje = choiceButton(grbPeriodo, "btnHoje", QStringLiteral("&Hoje"), 8, 48);
    btnUltimos7 = choiceButton(grbPeriodo, "btnUltimos7", QStringLiteral("Últimos &7 dias"), 60, 92);
    btnEsteMes = choiceButton(grbPeriodo, "btnEsteMes", QStringLiteral("&Este mês"), 156, 66);
    btnSemPeriodo = choiceButton(grbPeriodo, "btnSemPeriodo", QStringLiteral("Li&mpar"), 226, 60);
    btnSemPeriodo->setToolTip(QStringLiteral("Sem período: todos os pedidos da filial"));
    const auto chooses = [this](QPushButton* button, TPeriodChoice choice) {
        // The choice is copied into the slot, because the parameter it comes from is gone by the
        // time a click arrives.
        connect(button, &QPushButton::clicked, this, [this, choice] { Fw::runHandler([&] { ChoosePeriod(choice); }); });
    };
    chooses(btnHoje, TPeriodChoice::Today);
    chooses(btnUltimos7, TPeriodChoice::LastSevenDays);
    chooses(btnEsteMes, TPeriodChoice::ThisMonth);
    chooses(btnSemPeriodo, TPeriodChoice::None);

    // Each call puts its second widget right after its first, so the chain is built from front to
    // back.
    setTabOrder(grbSituacao, dtpInicial);
    setTabOrder(dtpInicial, dtpFinal);
    setTabOrder(dtpFinal, btnHoje);
    setTabOrder(btnHoje, btnUltimos7);
    setTabOrder(btnUltimos7, btnEsteMes);
    setTabOrder(btnEsteMes, btnSemPeriodo);
}

// Both days of the pair belong to the period. ChoosePeriod writes the result into the edits and
// btfSaveOpcClick compares the edits with it, so a change here alters what is shown and what is
// recognised on saving.
QPair<QDate, QDate> TfrmFiltConsDelivery::PeriodOf(TPeriodChoice choice, const QDate& today)
{
    switch (choice) {
    case TPeriodChoice::Today:
        return {today, today};
    case TPeriodChoice::LastSevenDays:
        // Today is itself one of the seven days: 18/12 gives 12/12 to 18/12.
        return {today.addDays(-6), today};
    case TPeriodChoice::ThisMonth:
        return {QDate(today.year(), today.month(), 1), today};
    case TPeriodChoice::None:
        break;
    }
    // None arrives here and yields two invalid dates, which ChoosePeriod turns into two empty
    // edits.
    return {};
}

void TfrmFiltConsDelivery::ChoosePeriod(TPeriodChoice choice)
{
    const auto [from, to] = PeriodOf(choice, QDate::currentDate());
    dtpInicial->SetDate(from);
    dtpFinal->SetDate(to);
}
