#pragma once
// The help tips. For now only the end of its life: the shutdown destroys
// it, which will write the tips' shown counts; no tip exists yet.
class CHelpTipManager {
 public:
  static CHelpTipManager* Instance();
  // Deletes the singleton; nothing when none was made.
  static void DestroyInstance();

 private:
  CHelpTipManager() = default;
};
