#pragma once

#include "FrameworkExport.h"

namespace Fw {

/// Teaches Qt's accessibility what the suite's own widgets are, so that a screen reader reads
/// them as they work: a dialog form is a dialog (modal while it runs as one), a status line a
/// status bar, the page tab shown is the selected one, an empty date edit is empty. Safe to
/// call again; the forms call it as they are made.
FW_API void InstallAccessibility();

} // namespace Fw
