#pragma once

// A private CUPS scheduler for one test: configuration, spool and socket in a
// temporary folder, and one queue whose device is a file. The queue starts
// stopped, so that the jobs handed to it wait there for the test to count.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quillor::test {

class CupsScheduler
{
public:
    CupsScheduler();
    ~CupsScheduler();
    CupsScheduler(const CupsScheduler &) = delete;
    CupsScheduler &operator=(const CupsScheduler &) = delete;

    // False when cupsd cannot be started or does not answer on its socket;
    // errorText() then says why.
    bool start();
    void stop();

    // What CUPS_SERVER names to reach this scheduler.
    QString socketPath() const;
    // The one queue, which is also the scheduler's default destination.
    static QString queueName() { return QStringLiteral("road"); }
    // The spooled documents of the jobs handed over so far, oldest first.
    QStringList spooledFiles() const;
    QString errorText() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
};

} // namespace quillor::test
