#pragma once

// The messages that drive the generator: the run's steps (GeneratorRun.h),
// and those the window handles itself.

#include "client/road/GeneratorRun.h"

namespace quillor::client {

inline constexpr unsigned GEN_OPEN_USERS = WM_USER + 0x0B;
inline constexpr unsigned GEN_SHOW = WM_USER + 0x0D;
inline constexpr unsigned GEN_LOG_VALUE = WM_USER + 0x64;
inline constexpr unsigned GEN_LOG_TEXT = WM_USER + 0x65;

} // namespace quillor::client
