#pragma once

#include "FrameworkExport.h"

#include <QStringList>

namespace Platform {

/// The command line as the user typed it, before any application object exists. On Windows the
/// narrow argv holds only what the ANSI code page can spell; the wide command line holds all.
FW_API QStringList programArguments(int argc, char** argv);

} // namespace Platform
