#pragma once

#include "FrameworkExport.h"

#include <QIcon>

/// Icons the toolkit's styles do not have, drawn here so that they look the same on every
/// desktop.
namespace SuiteIcons {

/// Help: a white question mark on a blue disc, as the desktops draw it.
FW_API QIcon help();

} // namespace SuiteIcons
