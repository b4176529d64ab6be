#pragma once

#include <QString>

/// One line on the server's standard error, whole even when threads log at once.
///
/// A line that repeats is written once: further copies within the next ten seconds are only
/// counted, and the count comes out as one summary line when the same line shows up after
/// that or when the server ends. A database outage under load thus writes a few lines, not one
/// per failed call.
void logLine(const QString& line);

/// Writes the summaries of repeats still counted (at the end).
void flushLog();
