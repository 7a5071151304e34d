#pragma once

#include <QByteArray>

#include <optional>

namespace quillor {

// A stored document (ED_DOCS.BINVERSION): the PDF's length as a 32-bit signed
// little-endian integer, the PDF, then the detached signature to the end.
struct BinVersion
{
    QByteArray pdf;
    QByteArray signature;
};

QByteArray PackBinVersion(const QByteArray &pdf, const QByteArray &signature);

// Empty when the value is too short for its length field, or the length is
// negative: such a value holds no whole PDF, and half a PDF must never reach
// a customer.
std::optional<BinVersion> UnpackBinVersion(const QByteArray &stored);

} // namespace quillor
