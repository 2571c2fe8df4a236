/*
 * Builds the fixed messages for stream, file and memory errors; the file errors put the file name
 * after the text.
 */
#include "platform/toolkit/exceptions.h"

namespace snaphook::toolkit {

EFOpenError::EFOpenError(const std::string& file_name)
    : EStreamError("Cannot open file " + file_name) {}

EFCreateError::EFCreateError(const std::string& file_name)
    : EStreamError("Cannot create file " + file_name) {}

EReadError::EReadError() : EStreamError("Stream read error") {}

EWriteError::EWriteError() : EStreamError("Stream write error") {}

EOutOfMemory::EOutOfMemory() : Exception("Out of memory") {}

}  // namespace snaphook::toolkit
