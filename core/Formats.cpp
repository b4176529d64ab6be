/*
 * Turns numbers, dates and masked text into what the user sees, and masked text back into its
 * value. Locale-dependent results go through UserLocale, which prefers an override and otherwise
 * uses a locale cached in TCoreState until the settings' generation changes. FormatFloat chooses a
 * section of the format, and formatSection lays out the digits that roundedDigits has rounded in
 * decimal. The edit-mask functions share splitEditMask, so they agree on the mask, the literal
 * flag and the blank character.
 */
#include "Formats.h"

#include "CoreState.h"
#include "Settings.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

std::optional<QLocale>& localeOverride()
{
    return TCoreState::current().localeOverride;
}

bool isMaskChar(QChar c)
{
    static const QString maskChars = QStringLiteral("09#LlAaCc");
    return maskChars.contains(c);
}

struct MaskParts {
    QString mask;
    bool saveLiterals = true;
    QChar blank = QLatin1Char('_');
};

// "00/00;0;*" gives the mask "00/00", literals left out of the value, and '*' for an empty place.
// Any second section other than "0" keeps literals in the value, as does a missing one.
MaskParts splitEditMask(const QString& editMask)
{
    MaskParts parts;
    const QStringList sections = editMask.split(QLatin1Char(';'));
    parts.mask = sections.value(0);
    if (sections.size() > 1)
        parts.saveLiterals = sections[1] != QLatin1String("0");
    if (sections.size() > 2 && !sections[2].isEmpty())
        parts.blank = sections[2].at(0);
    return parts;
}

QString groupThousands(const QString& digits, const QString& separator)
{
    QString result;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A separator goes before a digit when the digits left are a multiple of three: in
        // "1234567" before the 2 and the 5. The input must be digits without a sign.
        if (i > 0 && (n - i) % 3 == 0)
            result += separator;
        result += digits[i];
    }
    return result;
}

// The digits of |value| with `decimals` places, "123.45", rounded half away from zero. The
// rounding reads the value's 15 significant decimal digits, the digits it was typed with, rather
// than its binary expansion: 1.005 is stored as 1.00499999999999989... and still gives 1.01.
QString roundedDigits(double value, int decimals)
{
    // The sign is dropped here, and FormatFloat puts it back.
    const double magnitude = std::fabs(value);
    // Infinity and NaN have no exponent to split at, so they leave before the parsing below.
    if (!std::isfinite(magnitude) || magnitude == 0.0)
        return QString::number(std::isfinite(magnitude) ? 0.0 : magnitude, 'f', decimals);
    const QString scientific = QString::number(magnitude, 'e', 14); // d.dddddddddddddde+XX
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    QString digits = scientific.left(e);
    digits.remove(QLatin1Char('.'));
    // intCount is where the decimal point falls in the bare digits: 123.45 is "1.2345...e+02", so
    // three digits stand before it.
    int intCount = scientific.mid(e + 1).toInt() + 1;
    if (intCount < 1) {
        // 0.05 has exponent -2, so intCount is -1; two zeros in front give "005..." with the point
        // after the first digit.
        digits.prepend(QString(1 - intCount, QLatin1Char('0')));
        intCount = 1;
    }
    const int keep = intCount + decimals;
    if (keep < digits.size()) {
        // For 1.005 with two places keep is 3; the digit there is 5, so "100" goes up to "101" and
        // the result is 1.01.
        const bool up = digits[keep] >= QLatin1Char('5');
        digits.truncate(keep);
        qsizetype i = keep - 1;
        for (; up && i >= 0; --i) {
            if (digits[i] != QLatin1Char('9')) {
                digits[i] = QChar(digits[i].unicode() + 1);
                break;
            }
            digits[i] = QLatin1Char('0');
        }
        // The carry ran past the first digit: 9.996 with two places goes from "999" to "000",
        // gains a leading 1, and becomes 10.00 with one more integer digit.
        if (up && i < 0) {
            digits.prepend(QLatin1Char('1'));
            ++intCount;
        }
    } else {
        // Places beyond the 15 significant digits are filled with zeros.
        digits = digits.leftJustified(keep, QLatin1Char('0'));
    }
    QString integer = digits.left(intCount);
    while (integer.size() > 1 && integer.startsWith(QLatin1Char('0')))
        integer.remove(0, 1);
    return decimals > 0 ? integer + QLatin1Char('.') + digits.mid(intCount) : integer;
}

QString formatSection(const QString& section, double value, const QLocale& locale)
{
    // The number takes the span from the first to the last placeholder, and the text on either
    // side is copied. A section without placeholders becomes all prefix, so a zero section of "-"
    // shows just "-".
    const qsizetype first = [&] {
        for (qsizetype i = 0; i < section.size(); ++i)
            if (section[i] == QLatin1Char('0') || section[i] == QLatin1Char('#') || section[i] == QLatin1Char('.'))
                return i;
        return section.size();
    }();
    qsizetype last = -1;
    for (qsizetype i = section.size() - 1; i >= 0; --i) {
        if (section[i] == QLatin1Char('0') || section[i] == QLatin1Char('#') || section[i] == QLatin1Char('.')) {
            last = i;
            break;
        }
    }
    const QString prefix = section.left(first);
    const QString suffix = last >= 0 ? section.mid(last + 1) : QString();
    const QString body = last >= first ? section.mid(first, last - first + 1) : QString();

    const qsizetype point = body.indexOf(QLatin1Char('.'));
    const QString intPattern = point >= 0 ? body.left(point) : body;
    const QString fracPattern = point >= 0 ? body.mid(point + 1) : QString();
    const int minInt = int(intPattern.count(QLatin1Char('0')));
    const int maxFrac = int(fracPattern.count(QLatin1Char('0')) + fracPattern.count(QLatin1Char('#')));
    // Zeros up to the first '#' are compulsory decimals: "0.0#" shows 2 as "2.0", 2.5 as "2.5" and
    // 2.25 in full.
    const int minFrac = [&] {
        int n = 0;
        for (QChar c : fracPattern) {
            if (c == QLatin1Char('0'))
                ++n;
            else if (c == QLatin1Char('#'))
                break;
        }
        return n;
    }();
    // A comma anywhere in the section turns grouping on; its position does not matter.
    const bool grouping = section.contains(QLatin1Char(','));

    const QString digits = roundedDigits(value, maxFrac);
    QString intDigits = digits.section(QLatin1Char('.'), 0, 0);
    QString fracDigits = maxFrac > 0 ? digits.section(QLatin1Char('.'), 1, 1) : QString();
    while (fracDigits.size() > minFrac && fracDigits.endsWith(QLatin1Char('0')))
        fracDigits.chop(1);
    // Without a '0' before the point, as in "#.##", 0.5 shows no integer digit at all.
    if (intDigits == QLatin1String("0") && minInt == 0)
        intDigits.clear();
    // Padding comes before grouping, so filled-in zeros are grouped too: "0,000" turns 12 into
    // 0012 and then separates the first zero.
    if (intDigits.size() < minInt)
        intDigits = intDigits.rightJustified(minInt, QLatin1Char('0'));
    if (grouping)
        intDigits = groupThousands(intDigits, locale.groupSeparator());

    QString number = intDigits;
    if (!fracDigits.isEmpty())
        number += locale.decimalPoint() + fracDigits;
    return prefix + number + suffix;
}

} // namespace

QLocale UserLocale()
{
    if (localeOverride())
        return *localeOverride();
    // Read once per change of the settings, not once per formatted value.
    TCoreState& state = TCoreState::current();
    if (state.localeReadAt != TSettings::generation()) {
        const QString name = TSettings::localeName();
        state.settingsLocale = name.isEmpty() ? QLocale::system() : QLocale(name);
        state.localeReadAt = TSettings::generation();
    }
    return state.settingsLocale;
}

void SetUserLocale(const QLocale& locale)
{
    // The override wins over the settings until ResetUserLocale; the cached settings locale is
    // left alone.
    localeOverride() = locale;
}

void ResetUserLocale()
{
    localeOverride().reset();
}

QString ShortDateFormat()
{
    return UserLocale().dateFormat(QLocale::ShortFormat);
}

QString LongTimeFormat()
{
    // Qt's long time names the time zone; the suite's long time is only hours to seconds.
    QString pattern = UserLocale().timeFormat(QLocale::LongFormat);
    pattern.remove(QLatin1Char('t'));
    // Removing the zone letter can leave a space at the end, which trimming takes away.
    return pattern.trimmed();
}

QString DateTimeToStr(const QDateTime& value)
{
    if (!value.isValid())
        return QString();
    const QLocale locale = UserLocale();
    QString text = locale.toString(value.date(), ShortDateFormat());
    // A time of exactly midnight is taken as a plain date and not shown.
    if (value.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(value.time(), LongTimeFormat());
    return text;
}

QString FloatToStr(double value)
{
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 gives "0.3".
    QString text = QString::number(value, 'g', 15);
    if (text.contains(QLatin1Char('e'))) {
        static const QRegularExpression trailingZeros(QStringLiteral("\\.?0+$"));
        // Exponent notation is written out: 0.00001 arrives as "1e-05", becomes
        // "0.000010000000000" and loses its trailing zeros. The pattern also takes the point when
        // no decimals remain.
        text = QString::number(value, 'f', 15).remove(trailingZeros);
    }
    text.replace(QLatin1Char('.'), UserLocale().decimalPoint());
    return text;
}

QString FormatFloat(const QString& format, double value)
{
    const QLocale locale = UserLocale();
    const QStringList sections = format.split(QLatin1Char(';'));
    if (format.isEmpty())
        return FloatToStr(value);
    // Rounded to the positive section's decimals, a tiny negative value is zero, without a sign.
    const QString positive = sections.value(0);
    // The positive section is laid out first whatever the sign, because the zero test looks at the
    // digits that would be shown.
    const QString rounded = formatSection(positive, value, locale);
    // A plain scan: this runs for every painted or exported number.
    const bool isZero = std::none_of(rounded.begin(), rounded.end(), [](QChar c) { return c >= u'1' && c <= u'9'; });
    // The zero section gets 0.0 rather than the value, so one with more decimals cannot reveal the
    // remainder that was rounded away.
    if (isZero && sections.size() > 2 && !sections[2].isEmpty())
        return formatSection(sections[2], 0.0, locale);
    if (value < 0 && !isZero) {
        // A negative section supplies its own sign, since formatSection works on the magnitude:
        // "(0.00)" shows -5 as (5.00) in a point-decimal locale.
        if (sections.size() > 1 && !sections[1].isEmpty())
            return formatSection(sections[1], value, locale);
        return QLatin1Char('-') + rounded;
    }
    return rounded;
}

QString FormatMaskText(const QString& editMask, const QString& value)
{
    const MaskParts parts = splitEditMask(editMask);
    QString result;
    // `next` is the place in the value. When literals are saved, the value holds them too, so each
    // literal steps over one character: "1234" under "00/00;0" and "12/34" under "00/00;1" both
    // show 12/34. A value that runs out is filled with blanks.
    qsizetype next = 0;
    for (qsizetype i = 0; i < parts.mask.size(); ++i) {
        const QChar c = parts.mask[i];
        if (c == QLatin1Char('>') || c == QLatin1Char('<') || c == QLatin1Char('!'))
            continue;
        // A backslash makes the next character a literal even when it is a mask character.
        if (c == QLatin1Char('\\') && i + 1 < parts.mask.size()) {
            result += parts.mask[++i];
            if (parts.saveLiterals)
                ++next;
            continue;
        }
        if (isMaskChar(c)) {
            result += next < value.size() ? value[next] : parts.blank;
            ++next;
        } else {
            result += c;
            if (parts.saveLiterals)
                ++next;
        }
    }
    return result;
}

QString EditMaskToInputMask(const QString& editMask)
{
    const MaskParts parts = splitEditMask(editMask);
    QString result;
    for (qsizetype i = 0; i < parts.mask.size(); ++i) {
        const QChar c = parts.mask[i];
        // Letters map case to case, as both notations write a required place in upper case and an
        // optional one in lower case; the two digit places swap symbols.
        switch (c.unicode()) {
        case '0': result += QLatin1Char('9'); break; // required digit
        case '9': result += QLatin1Char('0'); break; // optional digit
        case '#': result += QLatin1Char('#'); break;
        case 'L': result += QLatin1Char('A'); break;
        case 'l': result += QLatin1Char('a'); break;
        case 'A': result += QLatin1Char('N'); break;
        case 'a': result += QLatin1Char('n'); break;
        case 'C': result += QLatin1Char('X'); break;
        case 'c': result += QLatin1Char('x'); break;
        case '>': result += QLatin1Char('>'); break;
        case '<': result += QLatin1Char('<'); break;
        case '!': result += QLatin1Char('!'); break; // no place of its own
        case '\\':
            if (i + 1 < parts.mask.size())
                result += QLatin1Char('\\') + QString(parts.mask[++i]);
            break;
        default:
            // A literal that means something in a Qt input mask must be escaped: "H-00" becomes
            // "\H-99", or the H would ask for a hexadecimal digit.
            if (QStringLiteral("9a0NnXxAaHhBbDd#><!{}[];\\").contains(c))
                result += QLatin1Char('\\');
            result += c;
        }
    }
    // Qt reads the character after the semicolon as the one that shows an empty place.
    return result + QLatin1Char(';') + parts.blank;
}

QString EditMaskValue(const QString& editMask, const QString& shownText)
{
    const MaskParts parts = splitEditMask(editMask);
    if (parts.mask.isEmpty())
        return shownText;
    QString value;
    qsizetype place = 0;
    // `place` follows the shown text, where every literal takes a position but case switches and
    // '!' take none. Text shorter than the mask ends the walk early.
    for (qsizetype i = 0; i < parts.mask.size() && place < shownText.size(); ++i) {
        const QChar c = parts.mask[i];
        if (c == QLatin1Char('>') || c == QLatin1Char('<') || c == QLatin1Char('!'))
            continue;
        bool literal = !isMaskChar(c);
        if (c == QLatin1Char('\\') && i + 1 < parts.mask.size()) {
            ++i;
            literal = true;
        }
        const QChar shown = shownText[place++];
        // An empty place becomes a space, so later characters keep their position: "1_/34" under
        // "00/00;0" gives "1 34".
        if (!literal)
            value += shown == parts.blank ? QLatin1Char(' ') : shown;
        else if (parts.saveLiterals)
            value += shown;
    }
    return value;
}
