#pragma once

#include "forms/Form.h"
#include "FrameworkExport.h"
#include "runtime/Strings.h"

class QGroupBox;
class QLabel;
class TButtonFlat;
class TMessages;
class TPanel;

/// Base of the suite's filter dialogs: a filter area on the left, a button column on the right
/// (confirm, save options, load options, help, close) and an option list kept in the settings.
/// Its own options are the states of the check boxes and radio buttons of the filter area; the
/// save command writes the option list after its handler has run, the load command reads it
/// before its handler runs, so a dialog's additions travel with the base's own options.
class FW_API TfrmFiltroPadrao : public TForm {
    Q_OBJECT
public:
    explicit TfrmFiltroPadrao(QWidget* parent = nullptr);
    ~TfrmFiltroPadrao() override;

    QLabel* lblCodTela;
    QGroupBox* grbFiltroPadrao;
    TPanel* panMenu;
    TPanel* panBotoes;
    TButtonFlat* sbtConfirma;
    TButtonFlat* btfSaveOpc;
    TButtonFlat* btfLoadOpc;
    TButtonFlat* sbtAjuda;
    TButtonFlat* sbtFechar;
    TMessages* msgPadrao;
    /// The saved options, name=value lines.
    TStrings Opcoes;

    /// Sizes the filter area and the button column for the dialog's client area.
    void SetClientLayout(int width, int height, int filterWidth);

    void FormCreate(QObject* sender) override;
    virtual void btfSaveOpcClick(QObject* sender);
    virtual void btfLoadOpcClick(QObject* sender);

    /// The commands as the buttons run them: handler and store together. A store that cannot
    /// be written is reported to the user (MensErro), and the dialog is left as it was.
    void SaveOptions();
    void LoadOptions();

    /// Where the options are stored: one entry per dialog, by its object name.
    QString OptionsKey() const;

protected:
    /// Enter confirms, or presses the button with an action of its own that has the focus (as
    /// Space does); Esc closes without confirming, as in the suite's dialogs.
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
};
