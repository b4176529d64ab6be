/*
 * Puts Brazilian Portuguese translators for Qt's own texts into the application, once per
 * application object. A property on that object records both that the work was done and whether
 * Qt's catalogue loaded, so later calls just return the stored result. A text is looked up in the
 * small built-in table first and, on a miss there, in Qt's catalogue.
 */
#include "runtime/ToolkitTexts.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

/// The texts of Qt 6 that its Brazilian catalogue has not caught up with: the file picker's
/// kinds of entries.
class MissingToolkitTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    // No file is loaded into this translator, so the base class would call it empty and
    // installTranslator would then send no LanguageChange event.
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        static const QHash<QByteArray, QString> texts = {
            {"QAbstractFileIconProvider\x1f" "Drive", QStringLiteral("Unidade")},
            {"QAbstractFileIconProvider\x1f" "File", QStringLiteral("Arquivo")},
            {"QAbstractFileIconProvider\x1f" "Folder", QStringLiteral("Pasta")},
            {"QAbstractFileIconProvider\x1f" "Shortcut", QStringLiteral("Atalho")},
            {"QAbstractFileIconProvider\x1f" "Unknown", QStringLiteral("Desconhecido")},
            {"QAbstractFileIconProvider\x1f" "%1 File", QStringLiteral("Arquivo %1")},
        };
        // A miss gives a null string, which makes Qt ask the next translator; "Drive" in the
        // context "QAbstractFileIconProvider" gives "Unidade".
        return texts.value(QByteArray(context) + '\x1f' + sourceText);
    }
};

} // namespace

bool TranslateToolkit(QCoreApplication* application)
{
    static const char* installed = "suiteToolkitTexts";
    // Validity, not the value, marks a repeat call: a failed load stores false, which is still
    // valid.
    if (application->property(installed).isValid())
        return application->property(installed).toBool();
    // Installed last, asked first: Qt's catalogue answers what the few do not.
    auto* qt = new QTranslator(application);
    const bool found = qt->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"), QStringLiteral("_"),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (found)
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    QCoreApplication::installTranslator(new MissingToolkitTexts(application));
    application->setProperty(installed, found);
    return found;
}
