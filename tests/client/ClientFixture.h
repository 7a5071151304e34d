#pragma once

#include "client/startup/Program.h"
#include "tests/support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quillor::test {

// One workstation's surroundings in a temporary folder: its settings file,
// registry stores, application data (the working folder), tools folder and
// temporary folder; ending and restarting the program are recorded instead.
class ClientFixture
{
public:
    QTemporaryDir dir;
    TestRegistry registry;
    int terminated = 0;
    int restarted = 0;

    ClientFixture()
    {
        qputenv("QUILLOR_CLIENT_INI", path("quillor-client.ini").toLocal8Bit());
        qputenv("QUILLOR_TOOLS_DIR", path("tools").toLocal8Bit());
        qputenv("QUILLOR_TEMP_DIR", path("cache").toLocal8Bit());
        qputenv("XDG_DATA_HOME", path("data").toLocal8Bit());
        client::programControl() = {[this] { ++terminated; }, [this] { ++restarted; return true; }};
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    QString settingsPath() const { return path("quillor-client.ini"); }
    QString workFolder() const { return path("data/Quillor"); }

    void writeFile(const QString &name, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }

    QByteArray readFile(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace quillor::test
