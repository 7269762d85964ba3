#pragma once
// Work that blocks (a connect, a download) without freezing the windows:
// `fn` runs on a one-shot thread while the calling thread waits in
// MsgWaitForMultipleObjects, serving sent and posted messages, paints and
// wait sources. Returns once `fn` has returned; an exception `fn` throws is
// thrown again here. Per-thread state (the data service's last error) is
// `fn`'s own thread's: capture it inside `fn`.
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

void PumpedCall(const std::function<void()>& fn);

template <class F>
auto PumpedCallResult(F&& fn) -> std::invoke_result_t<F&> {
  using Result = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<Result>) {
    PumpedCall([&] { fn(); });
  } else {
    std::optional<Result> result;
    PumpedCall([&] { result.emplace(fn()); });
    return std::move(*result);
  }
}

}  // namespace platform
