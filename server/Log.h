#pragma once

#include <QString>

/// One line on the server's standard error (or its log file, openLogFile), whole even when threads log at once.
///
/// A line that repeats is written once: further copies within the next ten seconds are only
/// counted, and the count comes out as one summary line when the same line shows up after
/// that or when the server ends. A database outage under load thus writes a few lines, not one
/// per failed call.
void logLine(const QString& line);

/// Writes the summaries of repeats still counted (at the end).
void flushLog();

/// Sends the log to a file from now on (appended; created readable by its owner alone).
bool openLogFile(const QString& path, QString* error);

/// Opens the log file's path again, after a rotation moved the file away; the log goes on in the
/// old file when the path cannot be opened. Gives an empty text on success, else the reason.
QString reopenLogFile();
