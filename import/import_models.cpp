/*
 * Implements the widget-free album and picture list models: each change updates the vector first,
 * then reports through Notify, so OnChange handlers see the new state. Out-of-range indexes raise
 * toolkit::EListError via CheckIndex.
 */
#include "import/import_models.h"

#include "platform/toolkit/exceptions.h"

namespace snaphook {
namespace {

// With count 0 every index fails, e.g. Node(0) on an empty list raises.
void CheckIndex(int index, int count) {
  if (index < 0 || index >= count) {
    throw toolkit::EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
}

}  // namespace

const AlbumNode& AlbumListModel::Node(int index) const {
  CheckIndex(index, Count());
  return nodes_[static_cast<size_t>(index)];
}

int AlbumListModel::IndexOf(const std::string& text) const {
  for (int i = 0; i < Count(); ++i) {
    if (nodes_[static_cast<size_t>(i)].Text == text) return i;
  }
  return -1;
}

int AlbumListModel::Add(const std::string& text) {
  nodes_.push_back(AlbumNode{text});
  // New items always land last, so the third Add returns 2.
  Notify(ModelChange::kAdded, Count() - 1);
  return Count() - 1;
}

void AlbumListModel::Clear() {
  nodes_.clear();
  // Clearing also resets the selection, so it never points into an empty list.
  selected_ = -1;
  Notify(ModelChange::kCleared, -1);
}

void AlbumListModel::Select(int index) {
  // -1 bypasses the range check and is still notified as kSelected.
  if (index != -1) CheckIndex(index, Count());
  selected_ = index;
  Notify(ModelChange::kSelected, index);
}

void AlbumListModel::Notify(ModelChange change, int index) const {
  // With no handler bound, the change is silent.
  if (OnChange) OnChange(change, index);
}

const PictureListEntry& PictureListModel::Entry(int index) const {
  CheckIndex(index, Count());
  return entries_[static_cast<size_t>(index)];
}

const std::string& PictureListModel::Items(int index) const { return Entry(index).Text; }

bool PictureListModel::Checked(int index) const { return Entry(index).Checked; }

void PictureListModel::SetChecked(int index, bool checked) {
  CheckIndex(index, Count());
  entries_[static_cast<size_t>(index)].Checked = checked;
  Notify(ModelChange::kChecked, index);
}

void PictureListModel::SetAllChecked(bool checked) {
  // Sends one kChecked notice per entry, even for ticks that already match.
  for (int i = 0; i < Count(); ++i) SetChecked(i, checked);
}

int PictureListModel::Add(const std::string& text) {
  entries_.push_back(PictureListEntry{text});
  Notify(ModelChange::kAdded, Count() - 1);
  return Count() - 1;
}

void PictureListModel::Clear() {
  entries_.clear();
  item_index_ = -1;
  Notify(ModelChange::kCleared, -1);
}

void PictureListModel::SetItemIndex(int index) {
  if (index != -1) CheckIndex(index, Count());
  item_index_ = index;
  Notify(ModelChange::kSelected, index);
}

void PictureListModel::Notify(ModelChange change, int index) const {
  if (OnChange) OnChange(change, index);
}

}  // namespace snaphook
