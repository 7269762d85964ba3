#pragma once
// The argument of one notification: a reference-counted map from a text key
// to a value pointer. A key is set once and never overwritten. A bag that
// owns its values destroys each one (with its own type's destructor) when it
// is emptied; the release that takes the count to 0 empties and frees the
// bag, and a release at 0 does nothing. The count is changed only by atomic
// operations, so holders on different threads may release at once; the
// values must be written before the bag is shared and only read after.
#include <atomic>
#include <map>
#include <type_traits>

#include "platform/CString.h"
#include "platform/types.h"

class CPropertyBag {
 public:
  // A new bag has no references; see CPropertyBagPtr.
  explicit CPropertyBag(int ownsValues);
  CPropertyBag(const CPropertyBag&) = delete;
  CPropertyBag& operator=(const CPropertyBag&) = delete;

  LONG AddRef();
  // Returns the new count; 0 also when the count already was 0.
  LONG Release();

  // The value stored under the key, or null.
  void* GetValue(const CString& key) const;

  // 1 when stored; 0 when the key is present (the first value stays, and the
  // caller keeps ownership of the value it passed).
  template <typename T>
  int SetValue(T* value, const CString& key) {
    static_assert(!std::is_void_v<T>, "a bag value needs its type to be freed");
    return SetValueWithDeleter(const_cast<std::remove_const_t<T>*>(value), key,
                               [](void* p) { delete static_cast<T*>(p); });
  }

  void Clear();

 private:
  struct Entry {
    void* value;
    void (*destroy)(void*);
  };

  // Only the last Release frees a bag.
  ~CPropertyBag();
  int SetValueWithDeleter(void* value, const CString& key, void (*destroy)(void*));

  int m_ownsValues;
  std::atomic<LONG> m_refCount{0};
  std::map<CString, Entry> m_values;
};

// Holds one reference to a new bag: the publisher's own.
class CPropertyBagPtr {
 public:
  explicit CPropertyBagPtr(int ownsValues);
  ~CPropertyBagPtr();
  CPropertyBagPtr(const CPropertyBagPtr&) = delete;
  CPropertyBagPtr& operator=(const CPropertyBagPtr&) = delete;

  CPropertyBag* operator->() const { return m_bag; }
  CPropertyBag* Get() const { return m_bag; }

 private:
  CPropertyBag* m_bag;
};
