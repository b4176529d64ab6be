#pragma once

#include "CoreExport.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

/// The user's locale as the suite uses it: the settings' "locale/name" when given, else the
/// system's. Tests and the host may set it outright.
CORE_API QLocale UserLocale();
CORE_API void SetUserLocale(const QLocale& locale);
CORE_API void ResetUserLocale();

/// The short date pattern and the long time pattern (hours, minutes, seconds, no time zone).
CORE_API QString ShortDateFormat();
CORE_API QString LongTimeFormat();

/// Short date, a blank and long time; the time is left out when it is exactly midnight.
CORE_API QString DateTimeToStr(const QDateTime& value);

/// A float in its shortest exact form with the locale's decimal separator, no grouping.
CORE_API QString FloatToStr(double value);

/// Formats a number by the suite's number notation: "0" a digit always written, "#" a digit
/// written when significant, "." the decimal separator, "," anywhere asks for thousands
/// grouping; ";" separates positive, negative and zero sections. Separators are the locale's.
CORE_API QString FormatFloat(const QString& format, double value);

/// Lays a raw value into an edit mask ("99.999.999;0;_"): literals come from the mask, each
/// mask character takes the next character of the value, missing ones show the blank character.
CORE_API QString FormatMaskText(const QString& editMask, const QString& value);

/// Translates an edit mask of the suite's syntax into a QLineEdit input mask.
CORE_API QString EditMaskToInputMask(const QString& editMask);

/// The value behind a masked edit's shown text: unfilled places as blanks, the mask's literals
/// left out when its second section is 0 ("99.999;0;_" shows "12.3__" and gives "123  ").
CORE_API QString EditMaskValue(const QString& editMask, const QString& shownText);
