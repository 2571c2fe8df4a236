#pragma once
// What snaphook-img prints about a parameter set: the common fields, the
// fields of the file's format group and a summary of its metadata.

#include <cstdio>

#include "imaging/io/params/ioparams.h"

namespace snaphook::imgtool {

void PrintParams(std::FILE* out, const TIOParamsVals& params);

}  // namespace snaphook::imgtool
