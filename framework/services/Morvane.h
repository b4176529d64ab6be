#pragma once

#include "FrameworkExport.h"

#include <QString>

/// Kind of code for which a display mask is wanted.
enum TPictType : int { ptProduto = 0 };

/// Display mask for a kind of code, in the platform's edit-mask syntax (from the settings).
FW_API QString DBPict(TPictType kind);

/// The application server's host and port, read from the settings at every call.
FW_API QString WebURL();
FW_API int WebPort();
