#pragma once

#include "common/platform/Messages.h"

namespace quillor {

// The messages of the worker's hidden window. The numbers are those the
// server was built around, so a log, a trace or a test reads the same steps.
inline constexpr unsigned WM_WORKER_STEP = platform::WM_USER + 1;  // wParam: a step code below
inline constexpr unsigned WM_COMPOSE_MAIL = platform::WM_USER + 2; // wParam: ED_DOCS.SYSID
inline constexpr unsigned WM_SEND_MAIL = platform::WM_USER + 3;    // wParam: ED_DOCS.SYSID
// WM_TIMER starts a poll. The worker's own timer sends it with kPollTimerId;
// a step that wants the next poll at once posts it with 0.
inline constexpr unsigned WM_POLL = platform::WM_TIMER;
inline constexpr quintptr kPollTimerId = 1;
inline constexpr int kPollIntervalMs = 600'000;

enum Step : quintptr {
    StepPrepareUpload = 1,
    StepUpload = 3,
    StepFlushLog = 5,
    StepMailNotice = 6,
    StepDailyJob = 7,
    StepUpdateCheck = 8,
    StepStartListening = 9,
    StepRequestStop = 10,
    StepUnexpectedError = 11,
};

// What the worker tells the server window: WM_USER+2 with the kind of work in
// wParam; lParam 1 when it starts, 0 when it ended well, a negative report
// code when it failed. A log line carries its text in the message's data.
inline constexpr unsigned WM_WORKER_NOTIFY = platform::WM_USER + 2;
enum NotifyKind : quintptr {
    NotifyUpload = 1,
    NotifyMail = 2,
    NotifyLogLine = 3,
};
inline constexpr qintptr kReportStarted = 1;
inline constexpr qintptr kReportDone = 0;

// Reports of a document mail.
inline constexpr qintptr kMailNotMarked = -1;
inline constexpr qintptr kMailRefused = -2;
inline constexpr qintptr kMailNoConnection = -3;

} // namespace quillor
