/*
 * Implements the counted bag and the small holder that owns its first reference. A bag starts at
 * count 0, the holder raises it to 1, and the Release that brings it back to 0 deletes it, which
 * empties it through Clear.
 */
#include "foundation/PropertyBag.h"

CPropertyBag::CPropertyBag(int ownsValues) : m_ownsValues(ownsValues) {}

CPropertyBag::~CPropertyBag() {
  Clear();
}

LONG CPropertyBag::AddRef() {
  return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

// A compare-and-swap loop instead of a plain subtraction keeps the count from going below 0. The
// acquire-release order makes the other holders' earlier work visible before the bag is deleted;
// after that only the local count is used.
LONG CPropertyBag::Release() {
  LONG count = m_refCount.load(std::memory_order_relaxed);
  do {
    if (count <= 0) return 0;
  } while (!m_refCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                             std::memory_order_relaxed));
  if (count - 1 == 0) delete this;
  return count - 1;
}

void* CPropertyBag::GetValue(const CString& key) const {
  auto it = m_values.find(key);
  return it == m_values.end() ? nullptr : it->second.value;
}

int CPropertyBag::SetValueWithDeleter(void* value, const CString& key, void (*destroy)(void*)) {
  // emplace leaves an existing entry alone, so a refused value is neither stored nor destroyed
  // here.
  return m_values.emplace(key, Entry{value, destroy}).second ? 1 : 0;
}

void CPropertyBag::Clear() {
  if (m_ownsValues) {
    for (auto& [key, entry] : m_values)
      entry.destroy(entry.value);
  }
  m_values.clear();
}

CPropertyBagPtr::CPropertyBagPtr(int ownsValues) : m_bag(new CPropertyBag(ownsValues)) {
  m_bag->AddRef();
}

CPropertyBagPtr::~CPropertyBagPtr() {
  m_bag->Release();
}
