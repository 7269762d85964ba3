#pragma once
// An array of CDataObject pointers in contiguous storage. Capacity never
// passes kMaxCapacity (16380): Add and InsertAt on a full array add nothing
// and answer -1. Releasing an element calls its Destroy. RemoveAll, DeleteAt,
// Delete and CopyFrom release elements whatever the owns flag; the
// destructor releases them only when the array owns its elements.
//
// Index arguments out of range are ignored (GetAt answers null); null
// elements are allowed and skipped where an element would be used.
#include "data/model/CDataObject.h"

class CDataObjectArray : public CDataObject {
 public:
  static constexpr int kMaxCapacity = 16380;
  static constexpr int kDefaultCapacity = 10;
  static constexpr int kDefaultGrowBy = 5;

  explicit CDataObjectArray(bool owns = true);
  CDataObjectArray(int initial_capacity, int grow_by, bool owns);
  ~CDataObjectArray() override;
  CDataObjectArray(const CDataObjectArray&) = delete;
  CDataObjectArray& operator=(const CDataObjectArray&) = delete;

  CDataObject* CreateInstance() const override;
  // Reset of every element.
  void Reset() override;
  // Releases every element, takes over other's grow-by and capacity, then
  // appends a Clone of each of other's elements. The array owns the clones.
  void CopyFrom(const CDataObject& other) override;
  // Same count and every element IsEqual to the one at the same index.
  bool IsEqual(const CDataObject& other) const override;

  // Sets the capacity to n, raised to the count and lowered to
  // kMaxCapacity; 0 frees the storage.
  virtual void Reserve(int n);
  virtual void ReleaseElement(CDataObject* element);

  // Index of the new element, or -1 when the array is full.
  int Add(CDataObject* element);
  // Inserts before index (index == count appends); -1 when the array is
  // full or the index is out of range.
  int InsertAt(int index, CDataObject* element);
  // Replaces the pointer; the old element is not released.
  void SetAt(int index, CDataObject* element);
  CDataObject* GetAt(int index) const;
  CDataObject* operator[](int index) const { return GetAt(index); }
  // Takes the pointer out without releasing it.
  void RemoveAt(int index);
  void DeleteAt(int index);
  // Takes out the first occurrence without releasing it.
  void Remove(CDataObject* element);
  // Remove, then release element.
  void Delete(CDataObject* element);
  // Releases every element; answers the former count.
  int RemoveAll();
  int IndexOf(const CDataObject* element) const;
  CDataObject* Contains(const CDataObject* element) const;

  using Predicate = bool (*)(CDataObject* element, void* data);
  using Function = void (*)(CDataObject* element, void* data);
  CDataObject* FindFirst(Predicate predicate, void* data) const;
  CDataObject* FindLast(Predicate predicate, void* data) const;
  // Calls function on every element in order; answers the count.
  int ForEach(Function function, void* data) const;

  int GetCount() const { return count_; }
  int GetCapacity() const { return capacity_; }
  int GetGrowBy() const { return grow_by_; }
  bool OwnsElements() const { return owns_; }

 private:
  CDataObject** elements_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
  int grow_by_ = kDefaultGrowBy;
  bool owns_ = true;

  // Makes room for one more element; false when the array is full.
  bool Grow();
};
