#pragma once
// The world of the end-to-end tests, made through public entry points only:
// a scratch folder holds the registry, the URL cache and the album library,
// set up with our tools; Snaphook.so is registered with snaphook-regsvr; and
// the menu script's call is made as the browser's script makes it.

#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

#include "platform/com/activation.h"
#include "tests/support/scratch_dir.h"

namespace snaphook::testing {

class EndToEndWorld {
protected:
  // Points the registry, the URL cache and its library at the scratch
  // folder and the album library's root at its "library/" folder, then
  // registers Snaphook.so. Fails fatally when a tool fails.
  void SetUpWorld();
  // Restores the environment.
  void TearDownWorld();

  // Caches `bytes` as the downloaded copy of `url`, named `name`; returns
  // the cached copy's local path.
  std::string Cache(const std::string& url, const std::string& name, const std::string& bytes);

  // What the menu script does: create by ProgID, look the method up by
  // name, call it with the URL list.
  com::HRESULT SendToFernhollow(const std::string& url_list);

  ScratchDir dir_;
  std::string root_;  // the album library's root, with a trailing slash
};

// A dialog's child widget by object name; a test failure when it is missing.
template <typename Widget>
Widget* Child(QWidget* dialog, const char* name) {
  auto* widget = dialog->findChild<Widget*>(QString::fromUtf8(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

}  // namespace snaphook::testing
