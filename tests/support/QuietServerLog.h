#pragma once

#include "server/worker/ServerLog.h"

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
    QStringList lines() const { return m_log.pendingLines(); }

private:
    QTemporaryDir m_dir; // outlives the log, which writes its files into it
    ServerLog m_log{m_dir.filePath(QStringLiteral("quillor-server"))};
};

} // namespace quillor::test
