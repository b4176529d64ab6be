#include "forms/Frmfiltropadr.h"

#include "runtime/Application.h"
#include "controls/SuiteIcons.h"
#include "controls/ButtonFlat.h"
#include "services/Consiste.h"
#include "runtime/HandlerBoundary.h"
#include "services/Mrv_msg.h"
#include "forms/Panel.h"
#include "Settings.h"

#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>

namespace {

TButtonFlat* columnButton(QWidget* parent, const char* name, QStyle::StandardPixmap glyph, const QString& hint, int top)
{
    auto* button = new TButtonFlat(parent, hint);
    button->setObjectName(QLatin1String(name));
    button->setText(hint);
    button->setIcon(parent->style()->standardIcon(glyph));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setGeometry(15, top, 25, 23);
    // In a dialog the commands are reached with Tab like every other control; a click leaves
    // the focus where it was, so Enter after a click confirms instead of clicking again.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

TfrmFiltroPadrao::TfrmFiltroPadrao(QWidget* parent)
    : TForm(TFormStyle::fsDialog, parent)
{
    setObjectName(QStringLiteral("frmFiltroPadrao"));
    grbFiltroPadrao = new QGroupBox(this);
    grbFiltroPadrao->setObjectName(QStringLiteral("grbFiltroPadrao"));
    panMenu = new TPanel(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    panBotoes = new TPanel(panMenu);
    panBotoes->setObjectName(QStringLiteral("panBotoes"));
    sbtConfirma = columnButton(panBotoes, "sbtConfirma", QStyle::SP_DialogApplyButton, tr("Confirmar"), 4);
    btfSaveOpc = columnButton(panBotoes, "btfSaveOpc", QStyle::SP_DialogSaveButton, tr("Salvar opções"), 30);
    btfLoadOpc = columnButton(panBotoes, "btfLoadOpc", QStyle::SP_DialogOpenButton, tr("Carregar opções"), 56);
    // Access keys of the command column (Enter confirms, Esc closes, F1 helps); a dialog's own
    // controls take other letters.
    btfSaveOpc->setText(tr("&Salvar opções"));
    btfLoadOpc->setText(tr("Ca&rregar opções"));
    sbtAjuda = columnButton(panBotoes, "sbtAjuda", QStyle::SP_DialogHelpButton, tr("Ajuda"), 82);
    sbtAjuda->setIcon(SuiteIcons::help()); // the styles' own is a stand-in (two red arrows)
    sbtFechar = columnButton(panBotoes, "sbtFechar", QStyle::SP_DialogCloseButton, tr("Fechar"), 108);
    lblCodTela = new QLabel(panMenu);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setAlignment(Qt::AlignCenter);
    QFont small = lblCodTela->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    lblCodTela->setFont(small);
    msgPadrao = new TMessages(this);
    msgPadrao->setObjectName(QStringLiteral("msgPadrao"));

    btfSaveOpc->OnClick = [this](QObject*) { SaveOptions(); };
    btfLoadOpc->OnClick = [this](QObject*) { LoadOptions(); };
    sbtAjuda->OnClick = [this](QObject*) {
        if (TApplication* application = TApplication::instance())
            application->ShowHelp(HelpContext);
    };
    sbtFechar->OnClick = [this](QObject*) { Close(); };
}

TfrmFiltroPadrao::~TfrmFiltroPadrao() = default;

void TfrmFiltroPadrao::SetClientLayout(int width, int height, int filterWidth)
{
    setFixedSize(width, height);
    grbFiltroPadrao->setGeometry(0, 0, filterWidth, height);
    panMenu->setGeometry(filterWidth, 0, width - filterWidth, height);
    panBotoes->setGeometry(0, 0, width - filterWidth, 130);
    lblCodTela->setGeometry(2, height - 18, width - filterWidth - 4, 16);
}

void TfrmFiltroPadrao::FormCreate(QObject*) {}

void TfrmFiltroPadrao::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A button with an action of its own (a command, a look-up) does it; anywhere else
        // Enter confirms.
        if (auto* button = qobject_cast<QToolButton*>(focusWidget()); button && button->isEnabled())
            button->click();
        else
            sbtConfirma->Click();
        event->accept();
        return;
    case Qt::Key_Escape:
        Close();
        event->accept();
        return;
    default:
        TForm::keyPressEvent(event);
    }
}

bool TfrmFiltroPadrao::focusNextPrevChild(bool next)
{
    // Tab stops at every control, each radio button too: Qt would stop only at the chosen one
    // of a group, and the user could not reach "Lista" with Tab.
    QWidget* from = focusWidget();
    if (!from)
        return TForm::focusNextPrevChild(next);
    for (QWidget* w = next ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        const bool stop = (w->focusPolicy() & Qt::TabFocus) || qobject_cast<QRadioButton*>(w);
        if (stop && isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && !w->focusProxy()) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

QString TfrmFiltroPadrao::OptionsKey() const
{
    return objectName();
}

void TfrmFiltroPadrao::btfSaveOpcClick(QObject*)
{
    Opcoes.Clear();
    for (QCheckBox* box : grbFiltroPadrao->findChildren<QCheckBox*>())
        Opcoes.SetValues(box->objectName(), box->isChecked() ? QStringLiteral("S") : QStringLiteral("N"));
    for (QRadioButton* button : grbFiltroPadrao->findChildren<QRadioButton*>())
        Opcoes.SetValues(button->objectName(), button->isChecked() ? QStringLiteral("S") : QStringLiteral("N"));
}

void TfrmFiltroPadrao::btfLoadOpcClick(QObject*)
{
    for (QCheckBox* box : grbFiltroPadrao->findChildren<QCheckBox*>()) {
        const QString value = Opcoes.Values(box->objectName());
        if (!value.isEmpty())
            box->setChecked(value == QLatin1String("S"));
    }
    // Only the chosen button of each group is applied: choosing it unchooses the others.
    for (QRadioButton* button : grbFiltroPadrao->findChildren<QRadioButton*>()) {
        if (Opcoes.Values(button->objectName()) == QLatin1String("S"))
            button->setChecked(true);
    }
}

void TfrmFiltroPadrao::SaveOptions()
{
    btfSaveOpcClick(btfSaveOpc);
    // The dialog stays as it is: the user can pick another store or try again.
    if (!TSettings::setFilterOptions(OptionsKey(), Opcoes.Lines)) {
        MensErro(tr("Não foi possível salvar as opções: o arquivo de configurações %1 não pode ser gravado.")
                     .arg(QDir::toNativeSeparators(TSettings::filePath())),
                 true);
    }
}

void TfrmFiltroPadrao::LoadOptions()
{
    Opcoes.Lines = TSettings::filterOptions(OptionsKey());
    btfLoadOpcClick(btfLoadOpc);
}
