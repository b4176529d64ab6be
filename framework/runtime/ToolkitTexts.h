#pragma once

#include "FrameworkExport.h"

class QCoreApplication;

/// Qt's own texts (the buttons of message boxes, the file picker, the window menu of a screen)
/// in Brazilian Portuguese, as every other text of the suite, whatever language the desktop
/// speaks: Qt's catalogue qtbase_pt_BR (Debian's qt6-translations-l10n) and the few texts it
/// lacks. Installed once per application; false when Qt's catalogue is not installed, and then
/// only the few are.
FW_API bool TranslateToolkit(QCoreApplication* application);
