#pragma once

#include "common/protocol/ServiceServer.h"

#include <QFile>
#include <QStringList>

namespace quillor::test {

// A worker as the protocol server sees it: fixed parameters, a log file that
// the flush appends its pending line to, and a record of saves, stops and
// log lines.
class FakeBackend : public protocol::ServiceBackend
{
public:
    QStringList params;
    QString logPath;
    QByteArray pendingLogLine;
    QString saveAnswer = QStringLiteral("SAVEPARAMS_OK");
    QStringList savedBodies;
    QStringList logged;
    int stopRequests = 0;

    FakeBackend()
    {
        for (int i = 1; i <= 13; ++i)
            params << QStringLiteral("v%1").arg(i);
    }

    QStringList currentParams() const override { return params; }
    QString saveParams(const QString &body) override
    {
        savedBodies << body;
        return saveAnswer;
    }
    void flushLog() override
    {
        if (pendingLogLine.isEmpty())
            return;
        QFile f(logPath);
        if (f.open(QIODevice::Append))
            f.write(pendingLogLine);
        pendingLogLine.clear();
    }
    QString logFilePath() const override { return logPath; }
    void requestStop() override { ++stopRequests; }
    void log(const QString &line) override { logged << line; }
};

} // namespace quillor::test
