#pragma once

#include "FrameworkExport.h"

class QAbstractItemView;

namespace Fw {

/// Tells a screen reader that the focus is on the view's current cell, as an arrow key would.
/// Qt reports the focus of a view that takes it as the view alone ("table"), and only after its
/// own handlers ran: the cell's report is sent once the focus change is through. Nothing while
/// the view has no focus or no current cell, or without an assistive technology.
FW_API void AnnounceCurrentCell(QAbstractItemView* view);

} // namespace Fw
