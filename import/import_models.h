#pragma once
// The two lists the import dialog shows, kept free of widgets: the album tree
// (one node per album) and the picture check list (one entry per picture).
// A view binds to a model through OnChange and reflects every change; user
// actions in the view are passed back through Select / SetItemIndex /
// SetChecked.

#include <functional>
#include <string>
#include <vector>

namespace snaphook {

enum class ModelChange {
  kCleared,   // index -1
  kAdded,     // index of the new item (always the last)
  kChecked,   // index of the entry whose tick changed
  kSelected,  // index of the new selection, -1 for none
};

using ModelChangeEvent = std::function<void(ModelChange change, int index)>;

struct AlbumNode {
  std::string Text;
  int ImageIndex = 0;     // closed album
  int SelectedIndex = 1;  // open album, shown while selected
};

class AlbumListModel {
public:
  int Count() const { return static_cast<int>(nodes_.size()); }
  const AlbumNode& Node(int index) const;  // raises toolkit::EListError
  int IndexOf(const std::string& text) const;  // -1 when absent

  int Add(const std::string& text);
  void Clear();

  int Selected() const { return selected_; }
  void Select(int index);  // -1 clears; raises toolkit::EListError out of range

  ModelChangeEvent OnChange;

private:
  void Notify(ModelChange change, int index) const;

  std::vector<AlbumNode> nodes_;
  int selected_ = -1;
};

struct PictureListEntry {
  std::string Text;
  bool Checked = false;
};

class PictureListModel {
public:
  int Count() const { return static_cast<int>(entries_.size()); }
  const std::string& Items(int index) const;  // raises toolkit::EListError
  bool Checked(int index) const;
  void SetChecked(int index, bool checked);
  void SetAllChecked(bool checked);

  int Add(const std::string& text);
  void Clear();

  int ItemIndex() const { return item_index_; }
  void SetItemIndex(int index);  // -1 clears; raises toolkit::EListError out of range

  ModelChangeEvent OnChange;

private:
  const PictureListEntry& Entry(int index) const;
  void Notify(ModelChange change, int index) const;

  std::vector<PictureListEntry> entries_;
  int item_index_ = -1;
};

}  // namespace snaphook
