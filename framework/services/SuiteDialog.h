#pragma once

class QDialog;

/// What every dialog of the suite does beyond its own controls: F1 opens the help of the form
/// it was opened from (the one holding the focus, or its parent), and its window carries a
/// close button but no minimise or maximise button, as a modal dialog must.
void SetUpSuiteDialog(QDialog* dialog);
/// The same, for a dialog that has a help page of its own: F1 opens that one.
void SetUpSuiteDialog(QDialog* dialog, int helpContext);

/// The help pages of the framework's own dialogs, shared by every screen that opens them.
namespace SuiteHelp {
constexpr int Lookup = 13000001; // the look-up of a field (F2 or its button)
constexpr int Search = 13000002; // Procurar (Ctrl+F)
} // namespace SuiteHelp
