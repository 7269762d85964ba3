#pragma once
// The argument of the loop studio's plug-in calls: the notification bag
// itself (a reference-counted map from a text key to a value pointer, each
// key set once), made so that it never owns its values. A value points to
// an object of the caller's (a string, a number, a flag, an object) that
// is valid only during the call that receives the bag, so neither the bag
// nor its last release frees anything but the bag.
#include "foundation/PropertyBag.h"

using CPluginBag = CPropertyBag;

// Holds one reference to a new bag that does not own its values.
class CPluginBagPtr : public CPropertyBagPtr {
 public:
  CPluginBagPtr() : CPropertyBagPtr(0) {}
};
