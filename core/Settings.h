#pragma once

#include "CoreExport.h"

#include <QMap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QSettings;

/// The suite's settings: one INI file, every key named in one place.
/// The file is the one given with --settings or RETAGUARDA_SETTINGS, else retaguarda.ini in
/// the user's configuration folder.
class CORE_API TSettings {
public:
    static constexpr const char* EnvironmentVariable = "RETAGUARDA_SETTINGS";
    static constexpr int DefaultServerPort = 8047;

    /// Points every later read and write at this file (empty: back to the default place).
    static void setFilePath(const QString& path);
    static QString filePath();
    /// Changes with every write through this class or change of file: lets readers that are
    /// called very often (the locale, once per painted cell) keep what they read until then.
    static quint64 generation();

    /// The application server, or a comma-separated list of them tried in order
    /// ("loja1:8047,loja2:8047"; see ServerAddress::parseList).
    static QString serverHost();
    static int serverPort();
    static int connectTimeoutMs();
    /// The most a server of a list may take to start answering a call (connecting included)
    /// before the call goes to the next one; the last one tried waits to the call's deadline.
    static int firstByteTimeoutMs();
    /// The most a whole server call may take, connecting, sending and reading included.
    static int readTimeoutMs();
    /// The most memory an answer to a server call may hold while it is read (its decoded
    /// rows and any value still arriving); a bigger one is refused before it fills memory.
    /// The default takes a branch of some ten million orders (about 190 bytes a row).
    static qint64 maxAnswerBytes();
    static constexpr qint64 DefaultMaxAnswerBytes = qint64(4) << 30;
    /// The file holding the token the server asks for beyond loopback; empty: none is sent.
    static QString serverTokenFile();

    static QString databaseDriver();
    static QString databaseName();
    static QString databaseHost();
    static int databasePort();
    static QString databaseUser();
    static QString databasePasswordEnv();
    static QString databasePasswordFile();

    static QString productMask();
    static QString localeName();
    static QString helpFolder();

    /// The saved options of a filter dialog, as name=value lines.
    static QStringList filterOptions(const QString& dialog);
    /// False when the file could not take them (a read-only file, a folder in its place).
    [[nodiscard]] static bool setFilterOptions(const QString& dialog, const QStringList& lines);

    /// The layout a user left a form in: its window's position and outer size (an invalid
    /// rectangle when none is kept), and each grid's column widths by field name.
    static QRect formBounds(const QString& form);
    static bool setFormBounds(const QString& form, const QRect& bounds);
    static QMap<QString, int> columnWidths(const QString& form, const QString& grid);
    /// An empty map forgets the grid's widths.
    static bool setColumnWidths(const QString& form, const QString& grid, const QMap<QString, int>& widths);
    /// The order of a grid's columns by field name, and the columns hidden; empty lists forget them.
    static QStringList columnOrder(const QString& form, const QString& grid);
    static bool setColumnOrder(const QString& form, const QString& grid, const QStringList& fieldNames);
    static QStringList hiddenColumns(const QString& form, const QString& grid);
    static bool setHiddenColumns(const QString& form, const QString& grid, const QStringList& fieldNames);
    /// Forgets the whole layout of the form: it opens as designed again.
    static bool removeFormLayout(const QString& form);

    /// How often a form reloads its list by itself, in minutes; 0 (the default) never.
    static int refreshMinutes(const QString& form);
    static bool setRefreshMinutes(const QString& form, int minutes);

    /// Where the user left the host's main window, as Qt saves a window's geometry; empty
    /// before the first close.
    static QByteArray hostWindowGeometry();
    static bool setHostWindowGeometry(const QByteArray& geometry);

    /// The folder the user last saved an export in; empty before the first.
    static QString exportFolder();
    static bool setExportFolder(const QString& folder);

    /// Raw access for tools and tests, with the same file.
    static QVariant value(const QString& key, const QVariant& fallback = QVariant());
    /// Every write goes to the file at once and says whether the file took it: false when it
    /// cannot be written (read-only, immutable, a folder in its place) or when the write failed.
    static bool setValue(const QString& key, const QVariant& value);
    static bool remove(const QString& key);

    /// The keys, so that nothing else spells them.
    struct Key {
        static constexpr const char* ServerHost = "server/host";
        static constexpr const char* ServerPort = "server/port";
        static constexpr const char* ConnectTimeout = "server/connect-timeout-ms";
        static constexpr const char* FirstByteTimeout = "server/first-byte-timeout-ms";
        static constexpr const char* ReadTimeout = "server/read-timeout-ms";
        static constexpr const char* MaxAnswerBytes = "server/max-answer-bytes";
        static constexpr const char* ServerTokenFile = "server/token-file";
        static constexpr const char* DatabaseDriver = "database/driver";
        static constexpr const char* DatabaseName = "database/name";
        static constexpr const char* DatabaseHost = "database/host";
        static constexpr const char* DatabasePort = "database/port";
        static constexpr const char* DatabaseUser = "database/user";
        static constexpr const char* DatabasePasswordEnv = "database/password-env";
        static constexpr const char* DatabasePasswordFile = "database/password-file";
        static constexpr const char* ProductMask = "masks/product";
        static constexpr const char* LocaleName = "locale/name";
        static constexpr const char* HelpFolder = "help/folder";
        /// Group of the forms' layouts: "layout/<form>/bounds", "layout/<form>/columns/<grid>",
        /// "layout/<form>/order/<grid>", "layout/<form>/hidden/<grid>".
        static constexpr const char* Layout = "layout";
        /// "options/<form>/refresh-minutes": the user's choices that are not layout.
        static constexpr const char* Options = "options";
        static constexpr const char* ExportFolder = "export/folder";
        static constexpr const char* HostWindow = "host/window-geometry";
    };

private:
    static std::unique_ptr<QSettings> open();
    static bool written(QSettings& settings);
};
