#pragma once

#include <QIcon>
#include <QPixmap>

namespace quillor {

// The four 16 by 16 state pictures of the server window and its tray icon.
enum StatePicture { PictureStart = 0, PictureFailed = 1, PictureBusy = 2, PictureDone = 3 };

QPixmap StatePixmap(StatePicture picture);

// The picture a transfer notice asks for: below 0 failed, 0 done, above 0 busy.
StatePicture PictureForTransferState(long state);

} // namespace quillor
