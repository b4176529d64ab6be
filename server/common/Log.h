#pragma once

#include <QString>

/// How much a log line matters; written as INFO, WARN or ERROR after the time stamp.
enum class LogLevel { Info, Warning, Error };

/// One line on the server's standard error (or its log file, openLogFile), whole even when
/// threads log at once:
///   2026-12-18T23:59:59.123Z ERROR appserver: getItens: falha no banco: ...
/// The time stamp is ISO 8601 in UTC, to the millisecond. A text of several lines (a database's
/// message with its detail and hint) is folded into one, so that one event is one line.
///
/// A line that repeats is written once: further copies within the next ten seconds are only
/// counted, and the count comes out as one summary line once those ten seconds are over
/// (flushDueLog), when the same line shows up after that, or when the server ends. A database outage under load thus writes a few lines, not one
/// per failed call.
void logLine(LogLevel level, const QString& line);
/// A line of level ERROR: most of what the server logs is a failure.
void logLine(const QString& line);

/// The line as written, without its end of line.
QByteArray formatLogLine(LogLevel level, const QString& line);

/// Writes the summaries of repeats still counted (at the end).
void flushLog();

/// Writes the summaries whose ten seconds are over, so that the count of a burst comes out
/// soon after it and not at the next one; the server's main loop calls it a few times a second.
void flushDueLog();

/// Sends the log to a file from now on (appended; created readable by its owner alone).
bool openLogFile(const QString& path, QString* error);

/// Opens the log file's path again, after a rotation moved the file away; the log goes on in the
/// old file when the path cannot be opened. Gives an empty text on success, else the reason.
QString reopenLogFile();

/// Lines the log file did not take (a full disk), since the start.
unsigned long long logLinesLost();
