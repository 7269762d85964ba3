#pragma once
// Root of the item model. Every record and record array derives from it and
// keeps its virtual operations in this order, appending its own after them:
// destructor, CreateInstance, Clone, Reset, CopyFrom, IsEqual, Destroy.
// Objects made by CreateInstance and Clone belong to the caller.
class CDataObject {
 public:
  CDataObject() = default;
  virtual ~CDataObject();

  // A new default object of this object's own class.
  virtual CDataObject* CreateInstance() const;
  // CreateInstance, then CopyFrom this object.
  virtual CDataObject* Clone() const final;
  virtual void Reset();
  // Copies the fields of other, an object of the same class.
  virtual void CopyFrom(const CDataObject& other);
  virtual bool IsEqual(const CDataObject& other) const;
  // Deletes this object; how arrays release their elements.
  virtual void Destroy();

 protected:
  CDataObject(const CDataObject&) = default;
  CDataObject& operator=(const CDataObject&) = default;
};
