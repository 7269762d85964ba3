#pragma once
// A file or folder descriptor owned by one object and closed with it.
// Close() reports what close(2) says, which is where some file systems
// report a delayed write error; the destructor cannot, so a writer that
// cares closes explicitly.
namespace platform::files {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { (void)Close(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  [[nodiscard]] int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // True when nothing was open or close(2) succeeded; errno says why not.
  [[nodiscard]] bool Close();

 private:
  int fd_ = -1;
};

}  // namespace platform::files
