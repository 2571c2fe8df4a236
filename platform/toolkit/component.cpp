/*
 * Keeps owner/child links and two-way free-notification links between components. Constructing
 * with an owner appends the component to the owner's list and calls the owner's Notification with
 * opInsert. Destruction first tells each linked component with opRemove, then deletes owned
 * children newest first, then leaves the owner's list. Notification does nothing here; subclasses
 * react by overriding it.
 */
#include "platform/toolkit/component.h"

#include <algorithm>

namespace snaphook::toolkit {

namespace {
void EraseOne(std::vector<TComponent*>& list, TComponent* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}
}  // namespace

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->InsertComponent(this);
}

TComponent::~TComponent() {
  // While this is set, RemoveComponent on this component sends no Notification.
  destroying_ = true;
  // Tell everyone who asked, then drop the links both ways.
  while (!free_notifies_.empty()) {
    TComponent* other = free_notifies_.back();
    free_notifies_.pop_back();
    // The other side's link is dropped before its handler runs, so no link to this component is
    // left in either list.
    EraseOne(other->free_notifies_, this);
    other->Notification(this, TOperation::opRemove);
  }
  DestroyComponents();
  // The owner hears of the removal through its Notification with opRemove, unless the owner is
  // itself being destroyed.
  if (owner_) owner_->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* child : components_) {
    if (child->name_ == name) return child;
  }
  return nullptr;
}

void TComponent::FreeNotification(TComponent* component) {
  // Null and self requests are ignored, so a component never links to itself.
  if (!component || component == this) return;
  if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end()) {
    free_notifies_.push_back(component);
    component->free_notifies_.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  EraseOne(free_notifies_, component);
  EraseOne(component->free_notifies_, this);
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::InsertComponent(TComponent* child) {
  components_.push_back(child);
  Notification(child, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* child) {
  EraseOne(components_, child);
  if (!destroying_) Notification(child, TOperation::opRemove);
}

void TComponent::DestroyComponents() {
  // Children are freed last-created first; each removes itself from the list.
  while (!components_.empty()) {
    TComponent* child = components_.back();
    components_.pop_back();
    // Clearing the owner keeps the child's destructor from calling RemoveComponent on this list,
    // from which it was already popped.
    child->owner_ = nullptr;
    delete child;
  }
}

}  // namespace snaphook::toolkit
