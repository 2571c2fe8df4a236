#pragma once
// The image library reads every untrusted byte through the toolkit's cursor.

#include "platform/toolkit/byte_reader.h"

namespace snaphook {
using toolkit::ByteReader;
}  // namespace snaphook
