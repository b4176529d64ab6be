#pragma once

#include "FrameworkExport.h"

#include <QFont>

namespace Platform {

/// The forms' small dialog font: "Segoe UI" where Windows has it, "DejaVu Sans" elsewhere.
/// The old bitmap "MS Sans Serif" is not drawn by newer Windows text rendering.
FW_API QFont formFont(int pixelSize, bool bold = false);

} // namespace Platform
