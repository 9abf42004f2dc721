// The errors the ZIP component raises of its own (the file layer's
// StreamError family comes through as it is).
#pragma once

#include "Errors.h"

namespace tavrin::zip {

TAVRIN_EXCEPTION_CLASS(ArchiveError, Exception)
// A name, a size or an offset out of the format's range.
TAVRIN_EXCEPTION_CLASS(RangeError, ArchiveError)
// More entries than the format can count.
TAVRIN_EXCEPTION_CLASS(OverflowError, ArchiveError)
// zlib failed; the message is zlib's own text.
TAVRIN_EXCEPTION_CLASS(DeflateError, ArchiveError)

} // namespace tavrin::zip
