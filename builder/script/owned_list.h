// A list of owned records in script order, for lists where one element is the rule (the
// sources of a file): 16 bytes, and no heap block of its own while it holds at most one
// element. Longer lists keep their elements in one heap array that grows by doubling.
//
// Elements are std::unique_ptr<T>, so the list reads like a vector of them: iteration,
// indexing, size, front and back. Results: push_back throws std::bad_alloc when memory runs
// out, as a vector does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace kwb {

template <typename T>
class OwnedList {
 public:
  using Item = std::unique_ptr<T>;

  OwnedList() { new (store_) Item(); }
  OwnedList(const OwnedList&) = delete;
  OwnedList& operator=(const OwnedList&) = delete;
  OwnedList(OwnedList&& other) noexcept { take(other); }
  OwnedList& operator=(OwnedList&& other) noexcept {
    if (this != &other) {
      destroy();
      take(other);
    }
    return *this;
  }
  ~OwnedList() { destroy(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Item* begin() { return items(); }
  Item* end() { return items() + size_; }
  const Item* begin() const { return items(); }
  const Item* end() const { return items() + size_; }
  Item& operator[](std::size_t i) { return items()[i]; }
  const Item& operator[](std::size_t i) const { return items()[i]; }
  // Like operator[], but throws std::out_of_range past the end, as a vector does.
  const Item& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("OwnedList::at");
    return items()[i];
  }
  Item& front() { return items()[0]; }
  const Item& front() const { return items()[0]; }
  Item& back() { return items()[size_ - 1]; }
  const Item& back() const { return items()[size_ - 1]; }

  Item& push_back(Item item) {
    if (heapCapacity_ == 0 && size_ == 0) {
      inline_item() = std::move(item);
    } else {
      if (heapCapacity_ == 0) {
        grow(4);
      } else if (size_ == heapCapacity_) {
        grow(heapCapacity_ * 2);
      }
      heap_items()[size_] = std::move(item);
    }
    ++size_;
    return back();
  }
  Item& emplace_back(Item item) { return push_back(std::move(item)); }

  void clear() {
    destroy();
    new (store_) Item();
    size_ = 0;
    heapCapacity_ = 0;
  }

 private:
  Item& inline_item() { return *std::launder(reinterpret_cast<Item*>(store_)); }
  const Item& inline_item() const { return *std::launder(reinterpret_cast<const Item*>(store_)); }
  Item*& heap_items() { return *std::launder(reinterpret_cast<Item**>(store_)); }
  Item* heap_items() const { return *std::launder(reinterpret_cast<Item* const*>(store_)); }
  Item* items() { return heapCapacity_ == 0 ? &inline_item() : heap_items(); }
  const Item* items() const { return heapCapacity_ == 0 ? &inline_item() : heap_items(); }

  // Moves the elements into a heap array of `capacity` (more than size_) elements.
  void grow(std::uint32_t capacity) {
    Item* array = new Item[capacity];
    Item* old = items();
    for (std::uint32_t i = 0; i < size_; ++i) array[i] = std::move(old[i]);
    destroy();
    new (store_) Item*(array);
    heapCapacity_ = capacity;
  }

  void destroy() {
    if (heapCapacity_ == 0) {
      inline_item().~Item();
    } else {
      delete[] heap_items();
    }
  }

  // Takes the elements of `other`, which is left empty. This list holds nothing.
  void take(OwnedList& other) {
    const std::uint32_t capacity = other.heapCapacity_;
    if (capacity == 0) {
      new (store_) Item(std::move(other.inline_item()));
    } else {
      new (store_) Item*(other.heap_items());
      new (other.store_) Item();
    }
    size_ = other.size_;
    heapCapacity_ = capacity;
    other.size_ = 0;
    other.heapCapacity_ = 0;
  }

  // A std::unique_ptr<T> while heapCapacity_ is 0, else the heap array's address.
  static_assert(sizeof(Item) == sizeof(Item*));
  alignas(Item) alignas(Item*) unsigned char store_[sizeof(Item)];
  std::uint32_t size_ = 0;
  std::uint32_t heapCapacity_ = 0;
};

}  // namespace kwb
