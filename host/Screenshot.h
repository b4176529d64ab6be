#pragma once

#include <QString>

class MainWindow;

/// Opens the delivery screen on a branch and a page as a user would (type the code, leave the
/// panel, pick the tab), then writes a PNG of the main window. Returns an error text, or empty.
QString takeScreenshot(MainWindow* window, const QString& file, const QString& branch, const QString& page);
