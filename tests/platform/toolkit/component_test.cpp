/*
 * Tests TComponent ownership. A component created with an owner joins that owner's list, and the
 * owner frees its children newest first. A freed child leaves its owner and sends opRemove to
 * every component that registered through FreeNotification.
 */
#include "platform/toolkit/component.h"

#include <gtest/gtest.h>

#include <vector>

namespace snaphook::toolkit {
namespace {

// Records destruction order and the removal notifications it receives.
class Probe : public TComponent {
public:
  Probe(TComponent* owner, std::string name, std::vector<std::string>* log)
      : TComponent(owner), log_(log) {
    SetName(std::move(name));
  }
  // Logs in the derived destructor body, which runs before the base destructor frees the children,
  // so "free form" is logged before them.
  ~Probe() override { log_->push_back("free " + Name()); }
  TComponent* watched = nullptr;

protected:
  void Notification(TComponent* component, TOperation operation) override {
    // Clearing watched on removal keeps the probe from holding a pointer to a freed component.
    if (operation == TOperation::opRemove && component == watched) {
      log_->push_back(Name() + " saw " + component->Name() + " go");
      watched = nullptr;
    }
  }

private:
  std::vector<std::string>* log_;
};

TEST(ComponentTest, OwnerFreesChildrenLastCreatedFirst) {
  std::vector<std::string> log;
  auto* owner = new Probe(nullptr, "form", &log);
  new Probe(owner, "a", &log);
  new Probe(owner, "b", &log);
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->FindComponent("a")->Name(), "a");
  EXPECT_EQ(owner->FindComponent("missing"), nullptr);
  delete owner;
  // b was created last, so it is freed first.
  EXPECT_EQ(log, (std::vector<std::string>{"free form", "free b", "free a"}));
}

TEST(ComponentTest, FreedChildLeavesItsOwnerAndNotifiesWatchers) {
  std::vector<std::string> log;
  Probe owner(nullptr, "form", &log);
  auto* view = new Probe(&owner, "view", &log);
  Probe io(nullptr, "io", &log);
  io.watched = view;
  io.FreeNotification(view);
  delete view;
  EXPECT_EQ(owner.ComponentCount(), 0);
  EXPECT_EQ(io.watched, nullptr);
  // "free view" comes first because the notification is sent from the base destructor, after
  // Probe's own body has run.
  EXPECT_EQ(log, (std::vector<std::string>{"free view", "io saw view go"}));
}

}  // namespace
}  // namespace snaphook::toolkit
