#pragma once

#include "FrameworkExport.h"

class QProcess;

/// A helper program that lives only as long as this one: it ends when this process ends, even
/// when this process is killed or crashes, and inherits none of this process's open files.
namespace Platform {

/// Before child.start(): what must be set up as the child is made (Linux: the parent-death
/// signal and the closing of inherited descriptors).
FW_API void prepareTiedChild(QProcess& child);

/// Right after child.start() succeeded: what needs the running child (Windows: it joins a job
/// object that ends its members when this process's last handle to it closes).
FW_API void adoptTiedChild(QProcess& child);

} // namespace Platform
