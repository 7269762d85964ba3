#pragma once
// The plug-in manager: one per program, made on first use. It loads the
// built-in views and the plug-in modules of the "Plugins" folder and lists
// the features they offer by kind.
//
// Not built yet: every call is recorded (qvtest::ContractLog) and logged;
// nothing is loaded, so every list comes back empty.
#include <vector>

#include "platform/CString.h"

// What a loaded plug-in feature says of itself.
struct PluginInfo {
  CString name;
  CString caption;
  int kind = 0;
};

class CPluginManager {
 public:
  enum Kind { kAll = 0, kView = 1, kEdit = 2, kMessage = 3 };

  static CPluginManager* Instance();
  // Unloads the modules; safe when there is none.
  static void DestroyInstance();

  void LoadPlugins();
  // Clears `list`, then adds the features of `kind` in the manager's order.
  void GetPluginInfoList(int kind, std::vector<PluginInfo>& list);

 private:
  CPluginManager() = default;
  ~CPluginManager() = default;
};
