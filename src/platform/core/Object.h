#pragma once
#include <memory>
#include <string>

namespace mg {

class Object;

// Shared by an object and every reference to it; cleared when the object is destroyed, so a
// reference never dangles: it reads as absent instead.
struct LifeBlock {
  Object* object = nullptr;
};

class Object {
 public:
  Object() : life_(std::make_shared<LifeBlock>(LifeBlock{this})) {}
  virtual ~Object() { life_->object = nullptr; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  bool Alive() const { return life_->object != nullptr; }
  const std::shared_ptr<LifeBlock>& Life() const { return life_; }
  // Called by the engine when the object is destroyed (before its memory goes).
  void Kill() { life_->object = nullptr; }

 private:
  std::shared_ptr<LifeBlock> life_;
};

// A safe reference to an engine object. Reads as null once the object is destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : ptr_(p), block_(p ? p->Life() : nullptr) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : ptr_(o.Raw()), block_(o.Block()) {}

  T* Get() const { return block_ && block_->object ? ptr_ : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const Ref& o) const { return Get() == o.Get(); }
  bool operator==(const T* p) const { return Get() == p; }
  void Reset() { ptr_ = nullptr, block_.reset(); }

  T* Raw() const { return ptr_; }
  const std::shared_ptr<LifeBlock>& Block() const { return block_; }

 private:
  T* ptr_ = nullptr;
  std::shared_ptr<LifeBlock> block_;
};

}  // namespace mg
