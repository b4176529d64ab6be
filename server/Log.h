#pragma once

#include <QString>

/// One line on the server's standard error, whole even when threads log at once.
void logLine(const QString& line);
