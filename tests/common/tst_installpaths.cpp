// Where the programs look for their files: beside the executable first, then
// where an installed program keeps them.

#include "common/InstallPaths.h"
#include "common/InstallSettings.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace quillor;

class TestInstallPaths : public QObject
{
    Q_OBJECT

private slots:
    void fileBesideTheExecutableWins()
    {
        QTemporaryDir installed;
        const QString name = QStringLiteral("tst_installpaths-%1.ini").arg(QCoreApplication::applicationPid());
        QCOMPARE(besideExecutableOr(name, installed.path()), QDir(installed.path()).filePath(name));

        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
        QVERIFY(test::writeFile(beside, "x=1\r\n"));
        QCOMPARE(besideExecutableOr(name, installed.path()), beside);
        QFile::remove(beside);
    }

    // The installation settings of an installed program are in the
    // configuration folder; the variable of the tests names a file outright.
    void installationSettingsOfAnInstalledProgram()
    {
        // scripts/run keeps the sample installation's settings beside the
        // built programs, and such a file wins (the case above).
        if (QFileInfo::exists(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quillor-install.ini"))))
            QSKIP("a quillor-install.ini beside the built programs wins over the installed folder");
        QTemporaryDir config;
        qunsetenv("QUILLOR_INSTALL_INI");
        qputenv("QUILLOR_CONFIG_DIR", QFile::encodeName(config.path()));
        QVERIFY(test::writeFile(config.filePath(QStringLiteral("quillor-install.ini")),
                                "MakerUrl=https://orvane.example\r\n"));
        QCOMPARE(InstallSettings::value(InstallSettings::MakerUrl), QStringLiteral("https://orvane.example"));
        qunsetenv("QUILLOR_CONFIG_DIR");
        QCOMPARE(configFolder(), QStringLiteral("/etc/quillor"));
    }

    void usersFoldersFollowXdg()
    {
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        QCOMPARE(userConfigFolder(), home.path() + QStringLiteral("/quillor"));
        // A relative value is no folder of the user's, as the XDG rules say.
        qputenv("XDG_CONFIG_HOME", "relative/config");
        QCOMPARE(userConfigFolder(), QDir::homePath() + QStringLiteral("/.config/quillor"));
        qunsetenv("XDG_CONFIG_HOME");

        qputenv("QUILLOR_LOG_DIR", QFile::encodeName(home.path()));
        qputenv("QUILLOR_STATE_DIR", QFile::encodeName(home.path()));
        QCOMPARE(logFolder(), home.path());
        QCOMPARE(stateFolder(), home.path());
        qunsetenv("QUILLOR_LOG_DIR");
        qunsetenv("QUILLOR_STATE_DIR");
        qputenv("XDG_STATE_HOME", QFile::encodeName(home.path()));
        if (access("/var/log/quillor", W_OK | X_OK) != 0) {
            QCOMPARE(logFolder(), home.path() + QStringLiteral("/quillor"));
            QVERIFY(QFileInfo(logFolder()).isDir());
        }
        if (access("/var/lib/quillor", W_OK | X_OK) != 0)
            QCOMPARE(stateFolder(), home.path() + QStringLiteral("/quillor"));
        qunsetenv("XDG_STATE_HOME");
    }

    void buildFolderIsNoInstalledOne() { QVERIFY(!programFolderIsInstalled()); }
};

QTEST_GUILESS_MAIN(TestInstallPaths)
#include "tst_installpaths.moc"
