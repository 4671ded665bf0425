// One owner for a handle of any kind (a socket, a Win32 HANDLE or HMENU, a
// curl handle): it frees the handle once, when replaced or when the owner
// ends, and a move hands it on. The traits say what "no handle" is and how
// one is freed:
//   struct Traits {
//     static T InvalidValue();
//     static void Free(T value);
//   };
#pragma once

namespace platform {

template <typename T, typename Traits>
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(T value) : m_value(value) {}
  ~ScopedHandle() { FreeIfValid(); }
  ScopedHandle(ScopedHandle&& other) noexcept : m_value(other.Release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  T Get() const { return m_value; }
  bool Valid() const { return m_value != Traits::InvalidValue(); }
  explicit operator bool() const { return Valid(); }
  // Frees the handle held, unless it is value itself, and holds value.
  void Reset(T value = Traits::InvalidValue()) {
    if (value != m_value) FreeIfValid();
    m_value = value;
  }
  // Gives the handle up without freeing it.
  T Release() {
    const T value = m_value;
    m_value = Traits::InvalidValue();
    return value;
  }
  // For a call that returns a handle through a pointer: frees the one held,
  // then lends the slot.
  T* Receive() {
    Reset();
    return &m_value;
  }

 private:
  void FreeIfValid() {
    if (Valid()) Traits::Free(m_value);
  }

  T m_value = Traits::InvalidValue();
};

}  // namespace platform
