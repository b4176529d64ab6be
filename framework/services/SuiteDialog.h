#pragma once

class QDialog;

/// What every dialog of the suite does beyond its own controls: F1 opens the help of the form
/// it was opened from (the one holding the focus, or its parent), and its window carries a
/// close button but no minimise or maximise button, as a modal dialog must.
void SetUpSuiteDialog(QDialog* dialog);
