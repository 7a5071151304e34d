#pragma once

// The generator's pictures, drawn rather than shipped: a document under a
// magnifying glass, plain and lit (the browser picture's mouse-over).

#include <QPixmap>

namespace quillor::client {

QPixmap documentPicture(bool lit);

} // namespace quillor::client
