/*
 * Stores this library's GIF and TIFF LZW coders in the four global hook slots that the image
 * codecs call through.
 */
#include "imaging/io/lzw/install_hooks.h"

#include "imaging/io/lzw/gif_lzw.h"
#include "imaging/io/lzw/slots.h"
#include "imaging/io/lzw/tiff_lzw.h"

namespace snaphook {

void InstallLzwHooks() {
  GifLzwDecodeProc = GifLzwDecode;
  GifLzwEncodeProc = GifLzwEncode;
  TiffLzwDecodeProc = TiffLzwDecode;
  TiffLzwEncodeProc = TiffLzwEncode;
}

}  // namespace snaphook
