// Stands for an outdated cache service: only the first two probed entry
// points exist.
extern "C" __attribute__((visibility("default"))) void* FindFirstUrlCacheGroup() { return nullptr; }
extern "C" __attribute__((visibility("default"))) int FindNextUrlCacheGroup() { return 0; }
