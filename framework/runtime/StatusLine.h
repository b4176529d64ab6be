#pragma once

#include "FrameworkExport.h"

class QLabel;
class QObject;
class QString;
class QWidget;

namespace Fw {

/// Makes a line of text a status line for a screen reader: it is read as a status bar whose
/// changes are announced, and `about` (the grid it sums up; null for none) carries its text in
/// its own description, so that the grid's focus says it too.
FW_API void MakeStatusLine(QLabel* line, QWidget* about);
/// Shows a text on a line; on a status line the grid it is about takes the new text into its
/// description as well.
FW_API void ShowStatus(QLabel* line, const QString& text);
FW_API bool IsStatusLine(const QObject* object);
/// The widget a status line is about; null for none or for another object.
FW_API QWidget* StatusSubject(const QObject* object);

} // namespace Fw
