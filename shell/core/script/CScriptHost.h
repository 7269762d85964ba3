#pragma once
// The engine that runs menu commands. For now only its life: the program
// makes it before the main window and ends it at shutdown; no engine runs
// yet and no command is run.
class CScriptHost {
 public:
  // The singleton, made on first use.
  static CScriptHost* Instance();
  static void DestroyInstance();

  void Init();
  void Shutdown();
  bool IsReady() const { return m_ready; }

 private:
  CScriptHost() = default;
  bool m_ready = false;
};
