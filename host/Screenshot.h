#pragma once

#include <QString>

class MainWindow;

struct HostOptions;

/// Opens the delivery screen as a user would: types the branch and leaves the panel, confirms
/// a filter of situations in the filter dialog, picks the page's tab and clicks a column title
/// to sort its grid, all as the options say; then writes a PNG of the main window. Returns an
/// error text, or empty.
QString takeScreenshot(MainWindow* window, const QString& file, const HostOptions& options);
