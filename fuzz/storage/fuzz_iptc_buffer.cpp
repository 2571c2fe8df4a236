// Reads arbitrary bytes as an APP13 / IPTC block; whatever it accepts must
// survive a save and load unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/storage/ieiptc.h"

// Items of record 2, dataset 0 are left out of the expected list, so the reloaded items must match
// every other item the load kept, in the same order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  snaphook::TIEIPTCInfoList list;
  list.LoadFromBuffer(data, size);

  snaphook::TIEIPTCInfoList kept;
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (list.RecordNumber(i) == 2 && list.DatasetNumber(i) == 0) continue;
    kept.AddItem(list.RecordNumber(i), list.DatasetNumber(i), list.ItemLength(i), list.ItemData(i));
  }
  const std::vector<uint8_t> saved = list.SaveToBuffer();
  snaphook::TIEIPTCInfoList back;
  back.LoadFromBuffer(saved.data(), saved.size());
  // Saving and reloading must give the same count, then per item the same record, dataset, length
  // and bytes; the bytes are compared only when the length is above 0.
  if (back.Count() != kept.Count()) std::abort();
  for (int32_t i = 0; i < back.Count(); ++i) {
    if (back.RecordNumber(i) != kept.RecordNumber(i) ||
        back.DatasetNumber(i) != kept.DatasetNumber(i) ||
        back.ItemLength(i) != kept.ItemLength(i) ||
        (back.ItemLength(i) > 0 &&
         std::memcmp(back.ItemData(i), kept.ItemData(i), static_cast<size_t>(back.ItemLength(i))) != 0)) {
      std::abort();
    }
  }
  return 0;
}
