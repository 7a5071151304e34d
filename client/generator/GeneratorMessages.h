#pragma once

#include "common/platform/Messages.h"

namespace quillor::client {

// The messages that drive the generator window, all posted to it.
using platform::WM_USER;
inline constexpr unsigned GEN_CONVERT_TEXT = WM_USER + 0x01;
inline constexpr unsigned GEN_ANALYSE = WM_USER + 0x02;
inline constexpr unsigned GEN_ASK_CLERK = WM_USER + 0x03;
inline constexpr unsigned GEN_EXTRACT_TEXT = WM_USER + 0x04;
inline constexpr unsigned GEN_CLERK_DONE = WM_USER + 0x05;
inline constexpr unsigned GEN_NEXT = WM_USER + 0x06;
inline constexpr unsigned GEN_SPLIT_SOURCE = WM_USER + 0x07;
inline constexpr unsigned GEN_WORKER = WM_USER + 0x08;
inline constexpr unsigned GEN_PAGES = WM_USER + 0x09;
inline constexpr unsigned GEN_TICK = WM_USER + 0x0A;
inline constexpr unsigned GEN_OPEN_USERS = WM_USER + 0x0B;
inline constexpr unsigned GEN_DO_AFTER = WM_USER + 0x0C;
inline constexpr unsigned GEN_SHOW = WM_USER + 0x0D;
inline constexpr unsigned GEN_LOG_VALUE = WM_USER + 0x64;
inline constexpr unsigned GEN_LOG_TEXT = WM_USER + 0x65;

} // namespace quillor::client
