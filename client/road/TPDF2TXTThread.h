#pragma once

// A generator worker: a thread with a message window of its own and a queue
// of jobs (page checks, merges, stampings) that it works off one at a time,
// reporting each result to the generator window by posted messages only.

#include "client/road/WorkerJobs.h"
#include "common/platform/Messages.h"

#include <QByteArray>
#include <QList>
#include <QThread>
#include <QVariant>

#include <memory>

namespace quillor::client {

// The worker's message number is the generator's report number: the
// generator posts jobs with it, the worker answers with it.
inline constexpr unsigned kWorkerMessage = platform::WM_USER + 0x08;
inline constexpr unsigned kWorkerTick = platform::WM_USER + 0x0A;

// Kinds of the worker message, in its first parameter.
namespace worker {
// to the worker
inline constexpr quintptr QueuePageCheck = 0; // value: page
inline constexpr quintptr QueueMerge = 1;     // value: last page * 65536 + first page
inline constexpr quintptr QueueStamping = 3;  // data: the document's name; none: start the stampings
inline constexpr quintptr RunStamping = 252;
inline constexpr quintptr RunPageCheck = 254;
inline constexpr quintptr RunMerge = 255;
// to the generator
inline constexpr quintptr Ended = 0;     // value: the worker's window
inline constexpr quintptr Started = 1;   // value: the worker's window
inline constexpr quintptr PageResult = 2; // value: +page, -page or 0
inline constexpr quintptr Merged = 3;    // value: 1 failed, 0 merged
inline constexpr quintptr Stamped = 4;   // value: 0 a stamping failed, else the worker's window: all done
} // namespace worker

class TPDF2TXTThread : public QThread
{
    Q_OBJECT
public:
    // `keyword` is the first-page keyword in code page 1250 (may be empty).
    // The thread starts at once and deletes itself when it has ended.
    TPDF2TXTThread(platform::WindowHandle formWindow, const QString &keyword, const WorkerTools &tools);

protected:
    void run() override; // Execute

private:
    void WndProc(const platform::Message &m);
    void runNext(quintptr kind);

    platform::WindowHandle m_formWindow;
    platform::WindowHandle m_ownWindow = platform::kNoWindow;
    QByteArray m_keyword;
    WorkerTools m_tools;
    int m_number;
    std::unique_ptr<WorkerPdfs> m_pdfs; // lives as long as the thread's body
    // A job is one value (a page, a page range) or one document name.
    QList<QVariant> m_jobs;
    bool m_busy = false;
};

} // namespace quillor::client
