#include "runtime/StatusLine.h"

#include <QAccessible>
#include <QLabel>
#include <QStringList>
#include <QVariant>

namespace {

// Properties keep the tie on the objects themselves: it goes when either of them goes.
const char* const statusLineKey = "fwStatusLine";
const char* const subjectKey = "fwStatusSubject";
const char* const linesKey = "fwStatusLines";

/// The subject's description: the texts of its status lines that say something, in the
/// order they were tied to it.
void describeSubject(QWidget* subject)
{
    const QVariant lines = subject->property(linesKey);
    QStringList texts;
    for (QObject* object : lines.value<QList<QObject*>>()) {
        auto* line = qobject_cast<QLabel*>(object);
        if (line && !line->text().trimmed().isEmpty())
            texts.append(line->text().trimmed());
    }
    const QString description = texts.join(QStringLiteral(". "));
    if (subject->accessibleDescription() != description)
        subject->setAccessibleDescription(description); // announced as a description change
}

} // namespace

namespace Fw {

void MakeStatusLine(QLabel* line, QWidget* about)
{
    // An interface Qt made for the line before it was one is dropped, so that the next one asked
    // for reads it as a status line.
    if (QAccessible::isActive()) {
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(line))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    line->setProperty(statusLineKey, true);
    line->setProperty(subjectKey, QVariant::fromValue<QObject*>(about));
    if (!about)
        return;
    QList<QObject*> lines = about->property(linesKey).value<QList<QObject*>>();
    if (!lines.contains(line))
        lines.append(line);
    about->setProperty(linesKey, QVariant::fromValue(lines));
    // Whichever goes first takes the tie with it.
    QObject::connect(line, &QObject::destroyed, about, [about, line] {
        QList<QObject*> kept = about->property(linesKey).value<QList<QObject*>>();
        kept.removeAll(line);
        about->setProperty(linesKey, QVariant::fromValue(kept));
    });
    QObject::connect(about, &QObject::destroyed, line, [line] { line->setProperty(subjectKey, QVariant()); });
    describeSubject(about);
}

void ShowStatus(QLabel* line, const QString& text)
{
    line->setText(text);
    if (QWidget* subject = StatusSubject(line))
        describeSubject(subject);
}

bool IsStatusLine(const QObject* object)
{
    return object && qobject_cast<const QLabel*>(object) && object->property(statusLineKey).toBool();
}

QWidget* StatusSubject(const QObject* object)
{
    if (!IsStatusLine(object))
        return nullptr;
    return qobject_cast<QWidget*>(object->property(subjectKey).value<QObject*>());
}

} // namespace Fw
