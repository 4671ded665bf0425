// An image button: one bitmap per state (normal, pressed, hover, disabled),
// switched as the mouse comes, presses and goes. The bitmap decides the
// button's size. The button must be owner-drawn.
#pragma once

#include <memory>

#include "ui/gdi_object.h"
#include "ui/hot_button_states.h"
#include "ui/subclassed_control.h"

namespace ui {

class CHotButton : public CSubclassedControl {
 public:
  CHotButton() = default;
  ~CHotButton() override;

  // Loads the four bitmaps of the program (0: none) and shows the normal one.
  void SetBitmaps(UINT normal, UINT pressed, UINT hover, UINT disabled);
  void DrawItem(const DRAWITEMSTRUCT& item) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Apply(const ButtonInput& input);
  HBITMAP FaceBitmap(ButtonFace face) const;
  void Track(DWORD flags);

  Bitmap m_normal;
  Bitmap m_pressed;
  Bitmap m_hover;
  Bitmap m_disabled;
  HBITMAP m_current = nullptr;
  std::unique_ptr<MemoryDc> m_memoryDc;
};

}  // namespace ui
