#include "common/db/FirebirdEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillor::db {

namespace {

// Raised whenever the layout of the root changes, so that roots built by an
// older program are rebuilt.
constexpr int kRootLayout = 1;

// The accounts that share the default database (the service's and the
// workstation users') are members of this group.
constexpr char kLockGroup[] = "quillor";

const char kConf[] =
    "# Firebird root of Quillor, rebuilt by the programs when missing or outdated.\n"
    "# SuperClassic lets several processes open one database file with the\n"
    "# embedded engine; a plain path goes to the engine, host:path to a server.\n"
    "ServerMode = SuperClassic\n"
    "Providers = Remote, Engine12\n"
    "UdfAccess = None\n";

// The copies in intl/ must match the engine: a package update changes the
// originals' time, and the root is rebuilt.
QString stampText()
{
    const QFileInfo intl(firebirdEngineFolder() + QStringLiteral("/intl/libfbintl.so"));
    return QStringLiteral("layout=%1\nengine=%2\nintl=%3 %4\n")
        .arg(kRootLayout)
        .arg(firebirdEngineFolder())
        .arg(intl.size())
        .arg(intl.lastModified().toSecsSinceEpoch());
}

QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

bool isCurrentRoot(const QString &root)
{
    return readAll(root + QStringLiteral("/quillor-root.stamp")) == stampText()
        && QFileInfo::exists(root + QStringLiteral("/intl/libfbintl.so"));
}

// Only a folder of our own, not a link, that nobody else may write to, is fit
// to hold the configuration and libraries the engine will load.
bool isPrivateFolder(const QString &path)
{
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool buildFirebirdRoot(const QString &dir, const QByteArray &firebirdConf, QString *error)
{
    const QDir engine(firebirdEngineFolder());
    const QStringList entries = engine.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    if (entries.isEmpty()) {
        *error = QStringLiteral("The Firebird engine is not installed in %1").arg(engine.path());
        return false;
    }
    for (const QString &name : entries) {
        if (name == QLatin1String("firebird.conf") || name == QLatin1String("intl"))
            continue;
        if (!QFile::link(engine.filePath(name), dir + QLatin1Char('/') + name)) {
            *error = QStringLiteral("Cannot link %1 into %2").arg(engine.filePath(name), dir);
            return false;
        }
    }
    const QString intl = dir + QStringLiteral("/intl");
    if (!QDir().mkdir(intl)) {
        *error = QStringLiteral("Cannot create %1").arg(intl);
        return false;
    }
    for (const char *file : {"libfbintl.so", "fbintl.conf"}) {
        const QString from = engine.filePath(QStringLiteral("intl/") + QLatin1String(file));
        if (!QFile::copy(from, intl + QLatin1Char('/') + QLatin1String(file))) {
            *error = QStringLiteral("Cannot copy %1 into %2").arg(from, intl);
            return false;
        }
    }
    if (!writeFile(dir + QStringLiteral("/firebird.conf"), firebirdConf)
        || !writeFile(dir + QStringLiteral("/quillor-root.stamp"), stampText().toUtf8())) {
        *error = QStringLiteral("Cannot write the Firebird configuration in %1").arg(dir);
        return false;
    }
    return true;
}

namespace {

bool ensureRoot(const QString &root, QString *error)
{
    if (isCurrentRoot(root)) {
        if (!isPrivateFolder(root)) {
            *error = QStringLiteral("The Firebird root %1 is not a private folder of this user").arg(root);
            return false;
        }
        return true;
    }
    const QFileInfo info(root);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("Cannot create %1").arg(info.absolutePath());
        return false;
    }
    const QString unique = QStringLiteral(".%1.%2").arg(getpid()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QString building = root + QStringLiteral(".new") + unique;
    if (mkdir(QFile::encodeName(building).constData(), 0700) != 0) {
        *error = QStringLiteral("Cannot create %1: %2").arg(building, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (!buildFirebirdRoot(building, kConf, error)) {
        QDir(building).removeRecursively();
        return false;
    }
    // An outdated root is moved aside first; rename() refuses to replace a
    // folder that another process has just put in place, and then that one wins.
    if (QFileInfo::exists(root) && !isCurrentRoot(root)) {
        const QString old = root + QStringLiteral(".old") + unique;
        if (rename(QFile::encodeName(root).constData(), QFile::encodeName(old).constData()) == 0)
            QDir(old).removeRecursively();
    }
    if (rename(QFile::encodeName(building).constData(), QFile::encodeName(root).constData()) != 0)
        QDir(building).removeRecursively();
    if (!isCurrentRoot(root) || !isPrivateFolder(root)) {
        *error = QStringLiteral("Cannot set up the Firebird root %1").arg(root);
        return false;
    }
    return true;
}

bool ensureLockFolder(const QString &lock, QString *error)
{
    struct stat st {};
    const QByteArray path = QFile::encodeName(lock);
    if (lstat(path.constData(), &st) != 0) {
        // Group-shared, and files made inside take the folder's group.
        if (mkdir(path.constData(), 02770) != 0 && errno != EEXIST) {
            *error = QStringLiteral("Cannot create the Firebird lock folder %1: %2").arg(lock, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        if (lstat(path.constData(), &st) == 0 && st.st_uid == geteuid()) {
            if (const group *g = getgrnam(kLockGroup))
                chown(path.constData(), uid_t(-1), g->gr_gid); // refused unless we are a member: then stays ours
            chmod(path.constData(), 02770); // mkdir applied the umask
        }
        if (lstat(path.constData(), &st) != 0) {
            *error = QStringLiteral("Cannot create the Firebird lock folder %1").arg(lock);
            return false;
        }
    }
    // The engines map these files as shared memory: a folder that anyone may
    // write to would let anyone feed them lock tables.
    if (!S_ISDIR(st.st_mode) || (st.st_mode & S_IWOTH)) {
        *error = QStringLiteral("The Firebird lock folder %1 must be a folder that others cannot write to").arg(lock);
        return false;
    }
    if (access(path.constData(), W_OK | X_OK) != 0) {
        *error = QStringLiteral("The Firebird lock folder %1 is not writable for this user (group %2)").arg(lock, QLatin1String(kLockGroup));
        return false;
    }
    return true;
}

} // namespace

QString firebirdEngineFolder()
{
    return QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
}

QString firebirdRootFolder()
{
    const QString configured = qEnvironmentVariable("QUILLOR_FIREBIRD_ROOT");
    if (!configured.isEmpty())
        return QDir::cleanPath(QDir::current().absoluteFilePath(configured));
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/quillor/firebird-root");
}

QString firebirdLockFolder()
{
    const QString configured = qEnvironmentVariable("QUILLOR_FIREBIRD_LOCK");
    if (!configured.isEmpty())
        return configured;
    // An installed server makes this folder at every boot, with an ACL that
    // keeps the lock files open to its group whoever made them (root's
    // engine gives its files to the account firebird); every process that
    // opens the embedded database must then meet the others there.
    const QString installed = QStringLiteral("/run/quillor/firebird-lock");
    if (QFileInfo(installed).isDir())
        return installed;
    return QStringLiteral("/tmp/quillor-firebird-lock");
}

bool prepareFirebirdEnvironment(QString *error)
{
    static QMutex mutex;
    static bool done = false;
    QMutexLocker lock(&mutex);
    if (done)
        return true;
    QString message;
    const QString root = firebirdRootFolder();
    const QString lockFolder = firebirdLockFolder();
    if (!ensureRoot(root, &message) || !ensureLockFolder(lockFolder, &message)) {
        if (error)
            *error = message;
        return false;
    }
    qputenv("FIREBIRD", QFile::encodeName(root));
    qputenv("FIREBIRD_LOCK", QFile::encodeName(lockFolder));
    done = true;
    return true;
}

QString defaultDataFolder()
{
    const QString configured = qEnvironmentVariable("QUILLOR_DATA_DIR");
    return configured.isEmpty() ? QStringLiteral("/var/lib/quillor") : configured;
}

QString defaultDatabasePath()
{
    return defaultDataFolder() + QStringLiteral("/quillor.fdb");
}

} // namespace quillor::db
