#include "app/CSplashWnd.h"

CSplashWnd::CSplashWnd() = default;
CSplashWnd::~CSplashWnd() { Destroy(); }

bool CSplashWnd::Create() { return false; }
void CSplashWnd::Destroy() { m_hWnd = nullptr; }
