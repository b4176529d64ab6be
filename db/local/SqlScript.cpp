/*
 * Splits a schema script into statements in one left-to-right scan that knows only quotes,
 * comments and the current terminator, not SQL grammar. The scan and the comment stripper share
 * skipLiteral, which jumps over text where a terminator or comment mark has no meaning. Each piece
 * loses its comments before it is tested, so SET TERM and CREATE TABLE can be matched from the
 * first character.
 */
#include "SqlScript.h"

#include <QRegularExpression>

namespace LocalDb {

namespace {

// Skips a quoted text, a comment or a dollar-quoted body starting at i; returns the position
// after it, or i when nothing of the kind starts there.
qsizetype skipLiteral(const QString& s, qsizetype i)
{
    const qsizetype n = s.size();
    const QChar c = s[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
        qsizetype j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                // A doubled quote stands for one quote inside the text: in 'a''b' the scan passes
                // both and stops after the last.
                if (j + 1 < n && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
        // The newline is not skipped, so withoutComments still copies it between the two lines.
        const qsizetype j = s.indexOf(QLatin1Char('\n'), i);
        return j < 0 ? n : j;
    }
    if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
        const qsizetype j = s.indexOf(QLatin1String("*/"), i + 2);
        return j < 0 ? n : j + 2;
    }
    if (c == QLatin1Char('$')) {
        // The same tag must close the body, so $$ inside a $body$ text does not end it.
        static const QRegularExpression tag(QStringLiteral("\\$[A-Za-z_]*\\$"));
        const QRegularExpressionMatch m = tag.match(s, i, QRegularExpression::NormalMatch,
                                                    QRegularExpression::AnchorAtOffsetMatchOption);
        if (m.hasMatch()) {
            const qsizetype j = s.indexOf(m.captured(), m.capturedEnd());
            return j < 0 ? n : j + m.capturedLength();
        }
    }
    return i;
}

// The statement without its comments, to tell a real statement from a comment block.
QString withoutComments(const QString& statement)
{
    QString out;
    qsizetype i = 0;
    while (i < statement.size()) {
        const qsizetype j = skipLiteral(statement, i);
        if (j == i) {
            out.append(statement[i++]);
            continue;
        }
        const QChar c = statement[i];
        if (c == QLatin1Char('-') || c == QLatin1Char('/'))
            out.append(QLatin1Char(' '));
        else
            out.append(statement.mid(i, j - i));
        i = j;
    }
    return out.trimmed();
}

} // namespace

QStringList scriptStatements(const QString& script)
{
    static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)$"), QRegularExpression::CaseInsensitiveOption);
    QStringList statements;
    QString terminator = QStringLiteral(";");
    qsizetype start = 0;
    qsizetype i = 0;
    const qsizetype n = script.size();
    while (i < n) {
        const qsizetype after = skipLiteral(script, i);
        if (after != i) {
            i = after;
            continue;
        }
        if (script.mid(i, terminator.size()) != terminator) {
            ++i;
            continue;
        }
        const QString statement = withoutComments(script.mid(start, i - start));
        i += terminator.size();
        start = i;
        if (statement.isEmpty())
            continue;
        // "SET TERM ^ ;" ends at the old terminator and yields "^"; later "SET TERM ; ^" ends at
        // "^" and restores ";". Neither is returned as a statement.
        const QRegularExpressionMatch term = setTerm.match(statement);
        if (term.hasMatch())
            terminator = term.captured(1);
        else
            statements.append(statement);
    }
    // The last statement may lack a terminator.
    const QString rest = withoutComments(script.mid(start));
    if (!rest.isEmpty())
        statements.append(rest);
    return statements;
}

QString createdTable(const QString& statement)
{
    static const QRegularExpression create(QStringLiteral("^CREATE\\s+TABLE\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?([A-Za-z_][A-Za-z0-9_$]*)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = create.match(statement);
    return m.hasMatch() ? m.captured(1).toUpper() : QString();
}

} // namespace LocalDb
