#pragma once

#include "common/text/Cp1250.h"
#include "server/worker/ServerLog.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

namespace quillor::test {

// A server log in a folder of its own whose notices stay in the queue for the
// test to read: an administrator account is set, so notices are queued, but
// the steps that would mail them are never posted. For tests that link
// quillor-worker.
class QuietServerLog
{
public:
    QuietServerLog()
    {
        m_log.setAdminAccount({QStringLiteral("127.0.0.1:1"), {}, {}, QStringLiteral("admin@example.pl"), {}});
        m_log.setStepPoster([](int) {});
    }

    ServerLog &log() { return m_log; }
    QStringList notices() const { return m_log.noticeQueue(); }
    // The entries written to the log so far.
    QStringList lines() const
    {
        return fromCp1250(readFile(m_log.logPath())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir; // outlives the log, which writes its files into it
    ServerLog m_log{m_dir.filePath(QStringLiteral("quillor-server"))};
};

} // namespace quillor::test
