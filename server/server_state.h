#pragma once
// Server-wide counts that decide whether the module may be unloaded: live
// automation objects and class-factory locks.

namespace snaphook::server {

void ObjectCreated();
void ObjectDestroyed();
// LockServer(true) raises the lock count, LockServer(false) lowers it (never
// below zero: an unbalanced unlock must not make a later lock look free).
void LockServer(bool lock);
bool CanUnload();

}  // namespace snaphook::server
