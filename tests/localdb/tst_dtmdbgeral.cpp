// The shared connection: what the user is told when the settings do not lead to a database,
// and that the next attempt after fixing them works.
#include "runtime/Context.h"
#include "EngineFixture.h"
#include "Errors.h"
#include "Settings.h"
#include "ModuleQueries.h"
#include "localdb/dtmDBGeral.h"

#include <QFile>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Names a variable that initTestCase() fills with a password the server does not accept.
constexpr const char* WrongPasswordVariable = "LOCALDB_TEST_WRONG_PASSWORD";
const QString WrongPassword = QStringLiteral("senha-errada-4711");

// Placeholders in the table rows for values known only once the engine is up.
const QString NextPort = QStringLiteral("<porta seguinte>");
const QString PasswordFile = QStringLiteral("<arquivo de senha>");

// Tries to open the shared connection and returns the error text, or an empty string when it
// opened. Only framework errors are turned into text; any other exception leaves the function.
QString openFailure()
{
    try {
        TdtmDBGeral::instance().database();
    } catch (const EFrameworkError& e) {
        return e.message();
    }
    return QString();
}

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

// Both data-driven tests follow one path: take the good settings of a demo database, change some,
// apply them through the fixture and open the shared connection. The applied settings and the
// connection outlive a row, so each row applies its own before it opens anything.
class tst_DtmDBGeral : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void openFailureNamesTheSetting_data();
    void openFailureNamesTheSetting();
    void passwordSources_data();
    void passwordSources();
    void everySqliteConnectionRunsNvl();
    void cleanupTestCase();

private:
    QString writePasswordFile(const QString& password, QFileDevice::Permissions permissions);

    // One fixture serves all the tests, so the PostgreSQL server and the demo databases are made
    // once and reused from row to row.
    EngineFixture m_fixture;
};

void tst_DtmDBGeral::initTestCase()
{
    qputenv(WrongPasswordVariable, WrongPassword.toUtf8());
}

void tst_DtmDBGeral::cleanupTestCase()
{
    // Runs while m_fixture still exists, so the context is reset before the temporary folder and
    // the server go away.
    TContext::current().reset();
}

// Writes the password and a line end to senha.txt and returns its path, or an empty string if the
// file cannot be opened. Each call replaces the file of the call before.
QString tst_DtmDBGeral::writePasswordFile(const QString& password, QFileDevice::Permissions permissions)
{
    const QString path = m_fixture.path(QStringLiteral("senha.txt"));
    // A file left by an earlier row would keep its own permissions and might refuse the write, so
    // a new one is made.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(password.toUtf8() + '\n');
    file.close();
    file.setPermissions(permissions);
    return path;
}

void tst_DtmDBGeral::openFailureNamesTheSetting_data()
{
    QTest::addColumn<QString>("engine");
    // Settings that replace the good ones; an invalid value removes the key.
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<int>("passwordFileMode"); // 0: no password file
    QTest::addColumn<QStringList>("expected");

    const QString name = key(TSettings::Key::DatabaseName);
    const QString driver = key(TSettings::Key::DatabaseDriver);
    const QString port = key(TSettings::Key::DatabasePort);
    const QString passwordEnv = key(TSettings::Key::DatabasePasswordEnv);
    const QString passwordFile = key(TSettings::Key::DatabasePasswordFile);

    // The test replaces "<pasta>" with the fixture's temporary folder, so the path is absolute and
    // its parent exists; only the file is missing.
    QTest::newRow("sqlite: missing file") << "sqlite" << QVariantMap{{name, "<pasta>/nao-existe.sqlite"}} << 0
                                          << QStringList{"nao-existe.sqlite", "não existe", "\"database/name\""};
    QTest::newRow("firebird: missing file") << "firebird" << QVariantMap{{name, "<pasta>/nao-existe.fdb"}} << 0
                                            << QStringList{"nao-existe.fdb", "não existe", "\"database/name\""};
    QTest::newRow("unknown driver") << "sqlite" << QVariantMap{{driver, "QXYZ"}} << 0
                                    << QStringList{"\"QXYZ\"", "não está disponível", "\"database/driver\""};
    // A blank is a valid value, so the key stays in the settings, holding one space; the message
    // must still treat it as not given.
    QTest::newRow("no driver") << "sqlite" << QVariantMap{{driver, " "}} << 0 << QStringList{"não foi informado", "\"database/driver\""};
    // The server listens on 55432, so this row asks for 55433.
    QTest::newRow("postgresql: bad port") << "postgresql" << QVariantMap{{port, NextPort}} << 0
                                          << QStringList{"\"database/host\"", "\"database/port\"", "Motivo:"};
    QTest::newRow("postgresql: unknown database") << "postgresql" << QVariantMap{{name, "nao_existe"}} << 0
                                                  << QStringList{"\"nao_existe\"", "\"database/name\"", "Motivo:"};
    // Only the variable's name changes: user, host and port stay right, so the server is reached
    // and refuses the password.
    QTest::newRow("postgresql: wrong password") << "postgresql" << QVariantMap{{passwordEnv, WrongPasswordVariable}} << 0
                                                << QStringList{"\"database/user\"", "\"database/password-env\"", "Motivo:"};
    QTest::newRow("postgresql: password variable not set")
        << "postgresql" << QVariantMap{{passwordEnv, "LOCALDB_TEST_NAO_DEFINIDA"}} << 0
        << QStringList{"LOCALDB_TEST_NAO_DEFINIDA", "não está definida", "\"database/password-env\""};
    // The variable's key is removed so that the file is the only password source. 0644 lets the
    // owner write and everybody read.
    QTest::newRow("postgresql: password file readable by others")
        << "postgresql" << QVariantMap{{passwordEnv, QVariant()}, {passwordFile, PasswordFile}} << 0644
        << QStringList{"senha.txt", "outros usuários", "chmod 600", "\"database/password-file\""};
    // 0640 closes the file to others but not to the group, and that alone must be enough for a
    // refusal.
    QTest::newRow("postgresql: password file readable by the group")
        << "postgresql" << QVariantMap{{passwordEnv, QVariant()}, {passwordFile, PasswordFile}} << 0640
        << QStringList{"outros usuários", "\"database/password-file\""};
    QTest::newRow("postgresql: password file missing")
        << "postgresql" << QVariantMap{{passwordEnv, QVariant()}, {passwordFile, "<pasta>/nao-existe.txt"}} << 0
        << QStringList{"nao-existe.txt", "Não foi possível ler", "\"database/password-file\""};
}

void tst_DtmDBGeral::openFailureNamesTheSetting()
{
    QFETCH(QString, engine);
    QFETCH(QVariantMap, changes);
    QFETCH(int, passwordFileMode);
    QFETCH(QStringList, expected);
    // The macro declares target and reason_ itself, which is why the call can take their addresses
    // here. It also ends the row by skipping or failing it when the engine is not ready.
    ENGINE_TARGET(m_fixture, demoDatabase(engine, &target, &reason_), target);
    const QVariantMap good = m_fixture.settingsFor(target);

    // The changes go into a copy; good stays untouched for the second half of the test.
    QVariantMap settings = good;
    QStringList mustNotAppear;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        // Has to come before the conversion to text, which would turn an invalid value into an
        // empty string and keep the key.
        if (!it.value().isValid()) {
            settings.remove(it.key());
            continue;
        }
        QString value = it.value().toString();
        value.replace(QStringLiteral("<pasta>"), m_fixture.path(QString()));
        if (value == NextPort)
            value = QString::number(target.port + 1);
        if (value == PasswordFile) {
            QFileDevice::Permissions permissions;
            const int mode = passwordFileMode;
            // Maps octal mode bits to Qt's flags, without the execute bits. For example, 0640
            // contains 0400, 0200 and 0040, which gives ReadOwner, WriteOwner and ReadGroup.
            const std::pair<int, QFileDevice::Permission> bits[] = {
                {0400, QFileDevice::ReadOwner}, {0200, QFileDevice::WriteOwner}, {0040, QFileDevice::ReadGroup},
                {0020, QFileDevice::WriteGroup}, {0004, QFileDevice::ReadOther}, {0002, QFileDevice::WriteOther}};
            for (const auto& [bit, permission] : bits) {
                if (mode & bit)
                    permissions |= permission;
            }
            value = writePasswordFile(target.password, permissions);
        }
        settings.insert(it.key(), value);
    }
    m_fixture.applySettings(settings);

    const QString message = openFailure();
    QVERIFY2(!message.isEmpty(), "the connection opened");
    for (const QString& part : expected)
        QVERIFY2(message.contains(part), qPrintable(QStringLiteral("\"%1\" not in: %2").arg(part, message)));
    // The check for an empty password is needed because every string contains the empty one, so a
    // target without a password would fail here.
    if (!target.password.isEmpty())
        QVERIFY2(!message.contains(target.password), "the message shows the password");
    QVERIFY2(!message.contains(WrongPassword), "the message shows the password");
    // SQLite by default creates a missing file when it opens it, which would leave an empty
    // database behind a mistyped name.
    QVERIFY(!QFile::exists(m_fixture.path(QStringLiteral("nao-existe.sqlite")))); // a failed open creates nothing

    // The same connection opens once the settings are right, and its routines are there.
    m_fixture.applySettings(good);
    ModuleQueries module;
    TADOIBQuery* query = module.pesqFilial();
    // With the parameter null the look-up is not narrowed to one branch and returns the four of
    // the demo data.
    query->ParamByName(QStringLiteral("P_CDFILIAL")).Clear();
    VERIFY_NO_ERROR(query->Open());
    QCOMPARE(query->Query()->RecordCount(), 4);
}

void tst_DtmDBGeral::passwordSources_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("environment variable") << false;
    QTest::newRow("file readable by its owner only") << true;
}

void tst_DtmDBGeral::passwordSources()
{
    QFETCH(bool, fromFile);
    ENGINE_TARGET(m_fixture, demoDatabase(QStringLiteral("postgresql"), &target, &reason_), target);
    QVariantMap settings = m_fixture.settingsFor(target);
    // The variable itself remains set in the environment, but no setting names it any more, so the
    // connection can only open with the password from the file.
    if (fromFile) {
        settings.remove(key(TSettings::Key::DatabasePasswordEnv));
        settings.insert(key(TSettings::Key::DatabasePasswordFile),
                        writePasswordFile(target.password, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    m_fixture.applySettings(settings);

    ModuleQueries module;
    TADOIBQuery* query = module.pesqFilial();
    // Asking for a single branch by code shows that the connection not only opens but reads the
    // demo data.
    query->ParamByName(QStringLiteral("P_CDFILIAL")).SetAsString(QStringLiteral("0003"));
    VERIFY_NO_ERROR(query->Open());
    QCOMPARE(column(*query, QStringLiteral("NMFILIAL")), QStringList{"Filial Pampulha"});
}

// SQLite has no NVL and gets none registered (that would take a second SQLite beside the one
// in Qt's driver on Windows): a general text's NVL runs as SQLite's IFNULL, on every connection.
void tst_DtmDBGeral::everySqliteConnectionRunsNvl()
{
    ENGINE_TARGET(m_fixture, demoDatabase(QStringLiteral("sqlite"), &target, &reason_), target);
    // applySettings() resets the shared connection, so the second round runs on a new one;
    // anything set up only for the first would be missed there.
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_fixture.applySettings(m_fixture.settingsFor(target));
        TADOIBQuery query;
        // NVL appears once as a call and once inside a quoted text. The call has to be rewritten
        // for SQLite, while the text must come back as "NVL(x)", letter for letter.
        query.SQL = {QStringLiteral("SELECT NVL(:P_A, 'b') AS V, 'NVL(x)' AS LITERAL")};
        query.AddParam(QStringLiteral("P_A"));
        // A null P_A makes NVL return its second argument, 'b'; further down, the value 'a' comes
        // back as it is.
        query.ParamByName(QStringLiteral("P_A")).Clear();
        VERIFY_NO_ERROR(query.Open());
        QCOMPARE(column(query, QStringLiteral("V")), QStringList{"b"});
        QCOMPARE(column(query, QStringLiteral("LITERAL")), QStringList{"NVL(x)"});
        // The query is closed before the parameter changes, so the next Open() runs the statement
        // again with the new value.
        query.Close();
        query.ParamByName(QStringLiteral("P_A")).SetAsString(QStringLiteral("a"));
        VERIFY_NO_ERROR(query.Open());
        QCOMPARE(column(query, QStringLiteral("V")), QStringList{"a"});
    }
}

QTEST_MAIN(tst_DtmDBGeral)
#include "tst_dtmdbgeral.moc"
