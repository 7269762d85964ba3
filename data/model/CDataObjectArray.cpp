/*
 * Keeps element pointers in one growing block and decides when the objects behind them are
 * released. Add and InsertAt first ask Grow for room, and Grow goes through Reserve, the one place
 * that swaps the block. Remove and RemoveAt only drop pointers, while Delete, DeleteAt, RemoveAll
 * and an owning destructor hand them to ReleaseElement. CopyFrom rebuilds the array from clones by
 * way of RemoveAll, Reserve and Add.
 */
#include "data/model/CDataObjectArray.h"

#include <algorithm>
#include <cstring>

CDataObjectArray::CDataObjectArray(bool owns) : owns_(owns) {
  Reserve(kDefaultCapacity);
}

CDataObjectArray::CDataObjectArray(int initial_capacity, int grow_by, bool owns)
    : grow_by_(grow_by), owns_(owns) {
  Reserve(initial_capacity);
}

CDataObjectArray::~CDataObjectArray() {
  if (owns_) {
    // The derived part is already gone here, so this virtual call reaches the ReleaseElement of
    // this class, not an override in a derived one.
    for (int i = 0; i < count_; ++i)
      ReleaseElement(elements_[i]);
  }
  delete[] elements_;
}

CDataObject* CDataObjectArray::CreateInstance() const {
  return new CDataObjectArray(owns_);
}

void CDataObjectArray::Reset() {
  for (int i = 0; i < count_; ++i) {
    if (elements_[i]) elements_[i]->Reset();
  }
}

void CDataObjectArray::CopyFrom(const CDataObject& other) {
  const auto* source = dynamic_cast<const CDataObjectArray*>(&other);
  // Copying onto itself must stop here, because RemoveAll would release the very elements that are
  // to be cloned.
  if (!source || source == this) return;
  RemoveAll();
  grow_by_ = source->grow_by_;
  // The clones are this array's own: leaving them to a non-owning array would
  // lose them when it goes.
  owns_ = true;
  Reserve(source->capacity_);
  for (int i = 0; i < source->count_; ++i) {
    CDataObject* element = source->elements_[i];
    CDataObject* clone = element ? element->Clone() : nullptr;
    if (Add(clone) < 0) ReleaseElement(clone);
  }
}

bool CDataObjectArray::IsEqual(const CDataObject& other) const {
  const auto* source = dynamic_cast<const CDataObjectArray*>(&other);
  if (!source || source->count_ != count_) return false;
  for (int i = 0; i < count_; ++i) {
    const CDataObject* a = elements_[i];
    const CDataObject* b = source->elements_[i];
    // A null element matches only another null.
    if (!a || !b) {
      if (a != b) return false;
    } else if (!a->IsEqual(*b)) {
      return false;
    }
  }
  return true;
}

void CDataObjectArray::Reserve(int n) {
  // The floor of count_ keeps every element within the new block, and turns a negative n on an
  // empty array into 0.
  n = std::clamp(n, count_, kMaxCapacity);
  if (n == capacity_) return;
  CDataObject** storage = n > 0 ? new CDataObject*[n] : nullptr;
  if (count_ > 0) std::memcpy(storage, elements_, sizeof(CDataObject*) * count_);
  delete[] elements_;
  elements_ = storage;
  capacity_ = n;
}

void CDataObjectArray::ReleaseElement(CDataObject* element) {
  if (element) element->Destroy();
}

bool CDataObjectArray::Grow() {
  // With the defaults, the eleventh element finds count_ 10 at capacity 10, so Reserve(15)
  // follows. Near the limit Reserve cuts the request to kMaxCapacity; at the limit nothing changes
  // and the answer is false.
  if (count_ < capacity_) return true;
  // A grow-by below 1 would never make room.
  Reserve(count_ + std::max(grow_by_, 1));
  return count_ < capacity_;
}

int CDataObjectArray::Add(CDataObject* element) {
  if (!Grow()) return -1;
  elements_[count_] = element;
  return count_++;
}

int CDataObjectArray::InsertAt(int index, CDataObject* element) {
  // Grow is tested last, so a bad index does not enlarge the storage, and before the memmove,
  // because it may replace elements_.
  if (index < 0 || index > count_ || !Grow()) return -1;
  std::memmove(elements_ + index + 1, elements_ + index, sizeof(CDataObject*) * (count_ - index));
  elements_[index] = element;
  ++count_;
  return index;
}

void CDataObjectArray::SetAt(int index, CDataObject* element) {
  if (index >= 0 && index < count_) elements_[index] = element;
}

CDataObject* CDataObjectArray::GetAt(int index) const {
  return index >= 0 && index < count_ ? elements_[index] : nullptr;
}

void CDataObjectArray::RemoveAt(int index) {
  if (index < 0 || index >= count_) return;
  std::memmove(elements_ + index, elements_ + index + 1,
               sizeof(CDataObject*) * (count_ - index - 1));
  --count_;
}

void CDataObjectArray::DeleteAt(int index) {
  if (index < 0 || index >= count_) return;
  CDataObject* element = elements_[index];
  // The pointer leaves the array first, so the array does not refer to an object that is being
  // destroyed.
  RemoveAt(index);
  ReleaseElement(element);
}

void CDataObjectArray::Remove(CDataObject* element) {
  int index = IndexOf(element);
  if (index >= 0) RemoveAt(index);
}

void CDataObjectArray::Delete(CDataObject* element) {
  Remove(element);
  // This runs even when element was not found in the array.
  ReleaseElement(element);
}

int CDataObjectArray::RemoveAll() {
  const int former = count_;
  for (int i = 0; i < former; ++i)
    ReleaseElement(elements_[i]);
  count_ = 0;
  return former;
}

int CDataObjectArray::IndexOf(const CDataObject* element) const {
  for (int i = 0; i < count_; ++i) {
    if (elements_[i] == element) return i;
  }
  return -1;
}

CDataObject* CDataObjectArray::Contains(const CDataObject* element) const {
  int index = IndexOf(element);
  // A stored null and a missing element both give nullptr here; IndexOf tells them apart.
  return index >= 0 ? elements_[index] : nullptr;
}

CDataObject* CDataObjectArray::FindFirst(Predicate predicate, void* data) const {
  for (int i = 0; i < count_; ++i) {
    // Null elements are passed on too, so a predicate has to cope with them.
    if (predicate(elements_[i], data)) return elements_[i];
  }
  return nullptr;
}

CDataObject* CDataObjectArray::FindLast(Predicate predicate, void* data) const {
  for (int i = count_ - 1; i >= 0; --i) {
    if (predicate(elements_[i], data)) return elements_[i];
  }
  return nullptr;
}

int CDataObjectArray::ForEach(Function function, void* data) const {
  for (int i = 0; i < count_; ++i)
    function(elements_[i], data);
  return count_;
}
