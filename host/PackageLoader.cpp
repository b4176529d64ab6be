/*
 * Resolves a package's IniProc at the first call and keeps the pointer, so later calls go straight
 * to it. A failed attempt leaves the pointer null, and the next call tries again.
 */
#include "PackageLoader.h"

#include "Errors.h"
#include "HostFiles.h"

#include <QCoreApplication>
#include <QLibrary>

PackageLoader::PackageLoader(const QString& packageName)
    : m_packageName(packageName)
{
}

// Deleting a QLibrary does not unload it; only unload() would, so the package's code stays mapped.
PackageLoader::~PackageLoader()
{
    // The package's forms live as long as the host; it is never unloaded while they might.
    delete m_library;
}

bool PackageLoader::loaded() const
{
    return m_iniProc != nullptr;
}

QString PackageLoader::fileName() const
{
    return HostFiles::packageFile(m_packageName);
}

void PackageLoader::callIniProc()
{
    if (!m_iniProc) {
        // The path is looked up once; a retry after a failed load uses the same one.
        if (!m_library)
            m_library = new QLibrary(fileName());
        if (!m_library->load()) {
            throw EFrameworkError(QCoreApplication::translate("PackageLoader", "Não foi possível carregar o pacote %1: %2")
                                      .arg(m_packageName, m_library->errorString()));
        }
        // Found by its plain name because the package exports it as extern "C".
        m_iniProc = reinterpret_cast<IniProcFunction>(m_library->resolve("IniProc"));
        if (!m_iniProc) {
            throw EFrameworkError(QCoreApplication::translate("PackageLoader", "O pacote %1 não exporta IniProc.")
                                      .arg(m_packageName));
        }
    }
    m_iniProc();
}
