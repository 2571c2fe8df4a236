/*
 * Wires the PNG stream reader and writer, the PNG probe and two background hooks into one
 * descriptor built at compile time. Reads and writes pass the call's stream, bitmap, params, mask
 * and progress straight through. The hooks copy the host's background colour into the params
 * before a load and copy it back after.
 */
#include "imaging/io/png/png_codec.h"

#include "imaging/io/params/ioparams.h"
#include "imaging/io/png/png_probe.h"
#include "imaging/io/png/pngfilt.h"
#include "imaging/io/png/pngfiltw.h"

namespace snaphook {

namespace {

void ReadPng(TIOCodecReadCall& call) {
  ReadPngStream(call.Stream, call.Bitmap, *call.Params, call.NoAlphaMask, call.Mask, call.ParamsOnly, call.Progress,
                call.MaxPixels);
}

void WritePng(TIOCodecWriteCall& call) {
  WritePngStream(call.Stream, call.Bitmap, *call.Params, call.Mask, call.Progress);
}

// A PNG file load starts from the component's background (a file without
// bKGD keeps it) and hands the file's background back afterwards.
void PngBackgroundBeforeLoad(TIOCodecHost& host) {
  // Stream loads skip this, so PngBackgroundColor keeps whatever the params already hold.
  if (!host.IsFileOperation()) return;
  const int32_t rgb = toolkit::ColorToRGB(host.HostBackground());
  host.HostParams().PngBackgroundColor =
      CreateRGB(toolkit::GetRValue(rgb), toolkit::GetGValue(rgb), toolkit::GetBValue(rgb));
}

void PngBackgroundAfterLoad(TIOCodecHost& host) {
  const TIEColorTriple& colour = host.HostParams().PngBackgroundColor;
  // Runs without the file check, so a stream load also sets the host background from the params'
  // colour.
  host.SetHostBackground(toolkit::RGB(colour.r, colour.g, colour.b));
}

constexpr TIOCodecDescriptor MakePngCodec() {
  TIOCodecDescriptor codec;
  codec.Name = "PNG";
  codec.Id = ioftPNG;
  codec.Reader = ReadPng;
  codec.Writer = WritePng;
  codec.Probe = PngProbe;
  codec.CarriesTransparency = true;
  codec.WriterTakesMask = true;
  codec.StreamLoadSetsViewDpi = true;
  codec.BeforeLoad = PngBackgroundBeforeLoad;
  codec.AfterLoad = PngBackgroundAfterLoad;
  return codec;
}

}  // namespace

// constinit makes MakePngCodec run at compile time, so the descriptor exists before any dynamic
// initialisation can read it.
constinit const TIOCodecDescriptor kPngCodec = MakePngCodec();

}  // namespace snaphook
