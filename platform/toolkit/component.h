#pragma once
// Owner/child components: an owner frees the components it owns, and a
// component can ask to be told when another one goes away (free notification),
// so that references between components never dangle.

#include <functional>
#include <string>
#include <vector>

namespace snaphook::toolkit {

class TObject {
public:
  virtual ~TObject() = default;
};

// Events are callable members named On...; an empty one is simply not called.
using TNotifyEvent = std::function<void(TObject* sender)>;

enum class TOperation { opInsert, opRemove };

class TComponent : public TObject {
public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }
  TComponent* FindComponent(const std::string& name) const;

  // Asks to receive Notification(component, opRemove) when `component` is destroyed.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

protected:
  // Called when a component this one asked about (or owns) is being removed.
  virtual void Notification(TComponent* component, TOperation operation);

private:
  void InsertComponent(TComponent* child);
  void RemoveComponent(TComponent* child);
  void DestroyComponents();

  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
  bool destroying_ = false;
};

}  // namespace snaphook::toolkit
