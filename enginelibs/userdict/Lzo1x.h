// LZO1X decompression, as MDict's LZO blocks need it: checked at every step
// against the input, the output and the distance back, so damaged or
// hostile data ends in an error, never a read or write out of bounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pellora::userdict::readers {

// Unpacks `in` into exactly `size` bytes of `out`; false when the data is
// damaged or unpacks to another size.
bool Lzo1xDecompress(std::string_view in, std::uint64_t size, std::string &out);

}  // namespace pellora::userdict::readers
